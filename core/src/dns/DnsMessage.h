#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik::dns {

// Record types and response codes the core speaks.
enum : std::uint16_t { typeA = 1, typeCNAME = 5, typeSOA = 6, typeAAAA = 28, typeOPT = 41, classIN = 1 };
enum Rcode : std::uint8_t { noError = 0, formErr = 1, servFail = 2, nxDomain = 3, notImp = 4, refused = 5 };

// Longest message the core builds or accepts (the TCP length prefix allows no more).
constexpr std::size_t maxMessageBytes = 65535;
// Most records of one section kept from a message; more are read past and dropped.
constexpr std::size_t maxRecords = 64;
// The UDP answers the core takes from name servers, as its queries' EDNS record offers.
constexpr std::uint16_t ednsPayloadBytes = 1232;

using Bytes = std::vector<std::uint8_t>;

struct Question {
    std::string name; // lower-case, no trailing dot; "" is the root
    std::uint16_t type = typeA;
    std::uint16_t klass = classIN;
};

struct Record {
    std::string name;
    std::uint16_t type = 0;
    std::uint16_t klass = classIN;
    std::uint32_t ttl = 0;
    Bytes data; // A and AAAA: the address bytes; other types: the raw record data
};

struct Message {
    std::uint16_t id = 0;
    std::uint16_t flags = 0; // QR, opcode, AA, TC, RD, RA, rcode as on the wire
    std::vector<Question> questions;
    std::vector<Record> answers;
    std::uint32_t soaMinimum = 0; // negative-answer TTL from an authority SOA, 0 when none
    // The UDP payload size an EDNS (OPT) record of the additional section offers; none without one.
    std::optional<std::uint16_t> ednsPayload;

    bool response() const { return flags & 0x8000; }
    int opcode() const { return (flags >> 11) & 0xF; }
    bool truncated() const { return flags & 0x0200; }
    bool recursionDesired() const { return flags & 0x0100; }
    int rcode() const { return flags & 0xF; }
};

// A name in wire form; nullopt when a label is empty or longer than 63 bytes, or the name
// longer than 253 characters.
std::optional<Bytes> encodeName(std::string_view name);

// A query with recursion desired (and an EDNS record advertising 1232-byte answers).
Bytes buildQuery(std::uint16_t id, std::string_view name, std::uint16_t type);

// Reads a whole message, bounded: names of at most 255 bytes through at most 32 compression
// pointers, each pointing backwards; counts checked against the bytes that are there; A and
// AAAA data of their exact sizes. nullopt when the message is malformed.
std::optional<Message> parse(std::span<const std::uint8_t> bytes);

// Reads just what a server needs to answer FORMERR: the id and flags. nullopt under 12 bytes.
std::optional<std::pair<std::uint16_t, std::uint16_t>> peekHeader(std::span<const std::uint8_t> bytes);

// The size a UDP answer to this query may take: 512 bytes without EDNS, else what the asker
// offers, within 512 and 4,096 bytes.
std::size_t udpAnswerLimit(const Message& query);

// A response to a query: the question echoed and the given answers for it, compressed to
// point at the question's name; with an OPT record when the query had one.
struct Answer {
    std::uint16_t type = typeA;
    std::uint32_t ttl = 0;
    Bytes address; // 4 or 16 bytes
};
Bytes buildResponse(const Message& query, Rcode rcode, const std::vector<Answer>& answers);
// A header-only error answer to a message that could not be read.
Bytes buildError(std::uint16_t id, std::uint16_t queryFlags, Rcode rcode);

// A reply cut to its header and first question with TC set: what a client that must ask
// again over TCP gets when the whole reply does not fit a datagram. With edns (the query had an
// OPT record) it carries one too.
Bytes truncated(std::span<const std::uint8_t> reply, bool edns);

std::string_view typeName(std::uint16_t type);
std::string_view rcodeName(int rcode);

} // namespace tarnvik::dns
