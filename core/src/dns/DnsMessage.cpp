/*
 * Converts DNS messages between wire bytes and structures, without any I/O. parse walks a message
 * once through a Reader and gives up on all of it at the first part that does not fit. Building
 * goes the other way: fields are appended in wire order to a byte vector, names through
 * encodeName, and the counts in the header must agree with what is appended after them. truncated
 * does not use parse but works on the raw bytes of a reply.
 */
#include "dns/DnsMessage.h"

#include <algorithm>

namespace tarnvik::dns {

namespace {

constexpr std::size_t headerBytes = 12;
// Together with maxNameBytes this ends every name walk. A one-byte label at offset 12 followed at
// 14 by a pointer to 12 passes the backwards check each time round; the 33rd pointer stops it.
constexpr int maxPointers = 32;
constexpr std::size_t maxNameBytes = 255;

// A cursor over bytes it does not own: the buffer behind the span must outlive it.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // Subtracts instead of adding, so a large n cannot wrap; the first test keeps the subtraction
    // from wrapping once skip has gone past the end.
    bool has(std::size_t n) const { return m_at <= m_bytes.size() && m_bytes.size() - m_at >= n; }
    std::size_t at() const { return m_at; }
    std::size_t left() const { return m_bytes.size() - m_at; }
    void skip(std::size_t n) { m_at += n; }

    std::optional<std::uint16_t> u16()
    {
        if (!has(2))
            return std::nullopt;
        const std::uint16_t v = static_cast<std::uint16_t>(m_bytes[m_at] << 8 | m_bytes[m_at + 1]);
        m_at += 2;
        return v;
    }
    std::optional<std::uint32_t> u32()
    {
        // When only the high half is there the cursor has already moved by two, so a failed read
        // is no place to resume from.
        auto hi = u16();
        auto lo = hi ? u16() : std::nullopt;
        if (!lo)
            return std::nullopt;
        return static_cast<std::uint32_t>(*hi) << 16 | *lo;
    }

    // A possibly compressed name at the cursor; the cursor moves past its first part only.
    std::optional<std::string> name()
    {
        std::string out;
        std::size_t pos = m_at;
        // Length of the name written out uncompressed, each label with its length byte plus the
        // final zero: "a.bc" counts 2 + 3 + 1 = 6.
        std::size_t wire = 0;
        int pointers = 0;
        bool jumped = false;
        for (;;) {
            if (pos >= m_bytes.size())
                return std::nullopt;
            const std::uint8_t len = m_bytes[pos];
            if ((len & 0xC0) == 0xC0) {
                if (pos + 1 >= m_bytes.size() || ++pointers > maxPointers)
                    return std::nullopt;
                // The low 14 bits are an offset from the start of the message: 0xC0 0x0C points at
                // byte 12. The Reader must therefore span the whole message, not a part of it.
                const std::size_t target = static_cast<std::size_t>(len & 0x3F) << 8 | m_bytes[pos + 1];
                // Only backwards, so no pointer can lead into a loop.
                if (target >= pos)
                    return std::nullopt;
                // The record goes on right after the first pointer; later pointers sit in earlier
                // data and must not move the cursor.
                if (!jumped)
                    m_at = pos + 2;
                jumped = true;
                pos = target;
                continue;
            }
            if (len & 0xC0)
                return std::nullopt; // the extended label types are not in use
            wire += 1u + len;
            if (wire > maxNameBytes)
                return std::nullopt;
            if (len == 0) {
                if (!jumped)
                    m_at = pos + 1;
                return out;
            }
            if (pos + 1 + len > m_bytes.size())
                return std::nullopt;
            if (!out.empty())
                out += '.';
            for (std::size_t i = 0; i < len; ++i) {
                const auto c = static_cast<unsigned char>(m_bytes[pos + 1 + i]);
                if (c == '.' || c <= 0x20 || c >= 0x7F)
                    return std::nullopt; // a name the core could not write back unchanged
                out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
            pos += 1u + len;
        }
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

// EDNS: root name, OPT, the payload size the core takes, no extended flags, no options.
void putOpt(Bytes& out)
{
    out.push_back(0);
    put16(out, typeOPT);
    put16(out, ednsPayloadBytes);
    put32(out, 0);
    put16(out, 0);
}

} // namespace

// Writes each label after its length byte and ends with a zero: "a.bc" becomes 1 a 2 b c 0. Both
// "" and "." give the root, a single zero.
std::optional<Bytes> encodeName(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    // 253 characters make 255 wire bytes, the most Reader::name takes: dots turn into length
    // bytes, and the first length byte and the final zero come on top.
    if (name.size() > 253)
        return std::nullopt;
    Bytes out;
    while (!name.empty()) {
        const auto dot = name.find('.');
        const auto label = name.substr(0, dot);
        if (label.empty() || label.size() > 63)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(label.size()));
        for (char c : label)
            out.push_back(static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    }
    out.push_back(0);
    return out;
}

Bytes buildQuery(std::uint16_t id, std::string_view name, std::uint16_t type)
{
    Bytes out;
    const auto wire = encodeName(name);
    if (!wire)
        return out;
    put16(out, id);
    put16(out, 0x0100); // recursion desired
    // One question, no answers, no authority records and one additional record, the OPT that
    // putOpt appends last.
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    out.insert(out.end(), wire->begin(), wire->end());
    put16(out, type);
    put16(out, classIN);
    putOpt(out);
    return out;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> peekHeader(std::span<const std::uint8_t> bytes)
{
    Reader r(bytes);
    auto id = r.u16();
    auto flags = id ? r.u16() : std::nullopt;
    if (!flags)
        return std::nullopt;
    return std::pair{*id, *flags};
}

std::optional<Message> parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < headerBytes || bytes.size() > maxMessageBytes)
        return std::nullopt;
    Reader r(bytes);
    Message m;
    // The size check above covers all six header reads, so none of them can be nullopt.
    m.id = *r.u16();
    m.flags = *r.u16();
    const std::size_t qd = *r.u16();
    const std::size_t an = *r.u16();
    const std::size_t ns = *r.u16();
    const std::size_t ar = *r.u16();
    // A question takes at least 5 bytes and a record 11: counts beyond that are lies.
    if (qd * 5 + (an + ns + ar) * 11 > r.left())
        return std::nullopt;
    for (std::size_t i = 0; i < qd; ++i) {
        Question q;
        // Each read runs only if the one before it succeeded, so testing the last covers them all.
        // The records below use the same chain.
        auto name = r.name();
        auto type = name ? r.u16() : std::nullopt;
        auto klass = type ? r.u16() : std::nullopt;
        if (!klass)
            return std::nullopt;
        q.name = std::move(*name);
        q.type = *type;
        q.klass = *klass;
        // Surplus questions are still read, because only walking one finds where the next part
        // starts.
        if (m.questions.size() < maxRecords)
            m.questions.push_back(std::move(q));
    }
    // The three sections run on as one list, told apart by index. With an = 2, ns = 1 and ar = 1,
    // records 0 and 1 are answers, 2 is authority and 3 additional.
    for (std::size_t i = 0; i < an + ns + ar; ++i) {
        auto name = r.name();
        auto type = name ? r.u16() : std::nullopt;
        auto klass = type ? r.u16() : std::nullopt;
        auto ttl = klass ? r.u32() : std::nullopt;
        auto length = ttl ? r.u16() : std::nullopt;
        // Keeps the subspan and the skip below within the message.
        if (!length || !r.has(*length))
            return std::nullopt;
        const auto data = bytes.subspan(r.at(), *length);
        if (i < an) {
            if ((*type == typeA && *length != 4) || (*type == typeAAAA && *length != 16))
                return std::nullopt;
            if (m.answers.size() < maxRecords)
                m.answers.push_back(Record{std::move(*name), *type, *klass, std::min<std::uint32_t>(*ttl, 0x7FFFFFFF),
                                           Bytes(data.begin(), data.end())});
        } else if (i >= an + ns && *type == typeOPT && name->empty()) {
            m.ednsPayload = *klass; // an OPT record's class is the payload size
        } else if (i < an + ns && *type == typeSOA) {
            // The SOA's last field is the minimum TTL of negative answers.
            if (*length >= 4) {
                const auto* p = data.data() + *length - 4;
                const std::uint32_t minimum = static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
                // The lower value wins: a minimum of 3600 in a record with a TTL of 300 gives 300.
                m.soaMinimum = std::min(minimum, *ttl);
            }
        }
        r.skip(*length);
    }
    return m;
}

// The answers must belong to the first question, as they all take its name. Without a question
// only a bare header comes back, whatever answers were passed.
Bytes buildResponse(const Message& query, Rcode rcode, const std::vector<Answer>& answers)
{
    Bytes out;
    put16(out, query.id);
    // QR, the query's opcode and RD, RA, the code.
    put16(out, static_cast<std::uint16_t>(0x8000 | (query.flags & 0x7900) | 0x0080 | rcode));
    const bool withQuestion = !query.questions.empty();
    put16(out, withQuestion ? 1 : 0);
    put16(out, withQuestion ? static_cast<std::uint16_t>(answers.size()) : 0);
    put16(out, 0);
    put16(out, withQuestion && query.ednsPayload ? 1 : 0);
    if (!withQuestion)
        return out;
    const auto& q = query.questions.front();
    const auto wire = encodeName(q.name);
    if (!wire)
        return buildError(query.id, query.flags, formErr);
    out.insert(out.end(), wire->begin(), wire->end());
    put16(out, q.type);
    put16(out, q.klass);
    for (const auto& a : answers) {
        // 0xC000 | 12 = 0xC00C points at byte 12, where the question's name starts. It holds only
        // while the question directly follows the header.
        put16(out, 0xC000 | headerBytes); // the question's name
        put16(out, a.type);
        put16(out, classIN);
        put32(out, a.ttl);
        put16(out, static_cast<std::uint16_t>(a.address.size()));
        out.insert(out.end(), a.address.begin(), a.address.end());
    }
    if (query.ednsPayload)
        putOpt(out);
    return out;
}

std::size_t udpAnswerLimit(const Message& query)
{
    constexpr std::size_t plain = 512;
    constexpr std::size_t most = 4096;
    if (!query.ednsPayload)
        return plain;
    // An offer of 100 gives 512, 1232 stays 1232, and 65535 gives 4096.
    return std::clamp<std::size_t>(*query.ednsPayload, plain, most);
}

Bytes buildError(std::uint16_t id, std::uint16_t queryFlags, Rcode rcode)
{
    Bytes out;
    put16(out, id);
    // Only opcode and RD survive from the query's flags: 0x0100 with formErr gives 0x8000 | 0x0100
    // | 0x0080 | 1 = 0x8181.
    put16(out, static_cast<std::uint16_t>(0x8000 | (queryFlags & 0x7900) | 0x0080 | rcode));
    for (int i = 0; i < 4; ++i)
        put16(out, 0);
    return out;
}

Bytes truncated(std::span<const std::uint8_t> reply, bool edns)
{
    Bytes out;
    if (reply.size() < headerBytes)
        return out;
    out.assign(reply.begin(), reply.begin() + headerBytes);
    out[2] |= 0x02;
    // Clears all four counts, since the records are cut; those of the question and the OPT record
    // are set again below if they are kept.
    for (std::size_t i = 4; i < headerBytes; ++i)
        out[i] = 0;
    // The first name cannot point anywhere before it, so it is written out whole: its labels
    // end at a zero byte within bounds, then come type and class. Without a readable question
    // the header alone still says "ask over TCP".
    std::size_t at = headerBytes;
    const bool asked = (reply[4] << 8 | reply[5]) > 0;
    // For "a.bc" this steps from 12 to 14 to 17, where the zero is, and the copy ends at 17 + 5 =
    // 22. A length byte of 64 or more stops the walk and the question is left out.
    while (asked && at < reply.size() && reply[at] != 0 && reply[at] < 64)
        at += 1 + reply[at];
    if (asked && at < reply.size() && reply[at] == 0 && at + 5 <= reply.size()) {
        out[5] = 1;
        out.insert(out.end(), reply.begin() + headerBytes, reply.begin() + static_cast<std::ptrdiff_t>(at + 5));
    }
    // An asker that spoke EDNS is answered in it, the cut answer too.
    if (edns) {
        out[11] = 1;
        putOpt(out);
    }
    return out;
}

std::string_view typeName(std::uint16_t type)
{
    switch (type) {
    case typeA: return "A";
    case typeAAAA: return "AAAA";
    case typeCNAME: return "CNAME";
    case 15: return "MX";
    case 16: return "TXT";
    case 33: return "SRV";
    case 65: return "HTTPS";
    default: return "other";
    }
}

// Takes an int so that Message::rcode() fits as it is; its values 6 to 15 come out as "error".
std::string_view rcodeName(int rcode)
{
    switch (rcode) {
    case noError: return "NOERROR";
    case formErr: return "FORMERR";
    case servFail: return "SERVFAIL";
    case nxDomain: return "NXDOMAIN";
    case notImp: return "NOTIMP";
    case refused: return "REFUSED";
    default: return "error";
    }
}

} // namespace tarnvik::dns
