// The shadowsocks AEAD stream reader: what a server sends back, read through the stream as the
// relay reads it. The input describes the answer (its chunk lengths, any of them impossible, and
// their payloads), which is sealed with the connection's key, so the reader gets past the
// authentication; then it may be cut short or have a byte changed, and it arrives in reads of
// any size.

#include "ServerStream.h"
#include "outbound/Shadowsocks.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace asio = boost::asio;

constexpr std::size_t tag = 16;

const tarnvik::ShadowsocksKey& keyFor(unsigned choice)
{
    static const auto keys = [] {
        std::vector<tarnvik::ShadowsocksKey> out;
        for (const char* cipher : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"})
            out.push_back(*tarnvik::ShadowsocksKey::make("fuzz", cipher, "fuzz-password"));
        return out;
    }();
    return keys[choice % keys.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const tarnvik::ShadowsocksKey& key = keyFor(data[0]);
    // Reads of a few bytes, or of a few kilobytes (each read is a round through the event loop).
    const std::size_t step = data[1] < 32 ? 1 + data[1] : data[1] * 64u;
    const unsigned damage = data[2]; // 0-63: cut, 64-127: a byte changed, else whole
    const std::size_t readSize = 1 + data[3] * 64u;
    std::size_t at = 4;

    // The answer: a salt, then sealed lengths and payloads as the input lists them.
    std::vector<unsigned char> answer(key.masterKey.size(), 0x5a);
    tarnvik::AeadChunker sealer;
    sealer.start(key, answer.data(), true);
    while (at + 2 <= size && answer.size() < (1u << 16)) {
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const unsigned char wire[2] = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
        std::size_t from = answer.size();
        answer.resize(from + 2 + tag);
        sealer.seal(wire, 2, answer.data() + from);
        // The payload: as many input bytes as there are, repeated up to the length it claims.
        std::vector<unsigned char> payload(std::min<std::size_t>(length, 0x3FFF + 64));
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = at < size ? data[at + i % (size - at)] : static_cast<unsigned char>(i);
        at = std::min(size, at + payload.size());
        from = answer.size();
        answer.resize(from + payload.size() + tag);
        sealer.seal(payload.data(), payload.size(), answer.data() + from);
    }
    if (damage < 64 && !answer.empty())
        answer.resize(answer.size() * damage / 64);
    else if (damage < 128 && !answer.empty())
        answer[(answer.size() * (damage - 64)) / 64] ^= 0x01;

    asio::io_context io;
    auto inner = std::make_unique<fuzzstream::ServerStream>(io, std::move(answer), step);
    auto stream = std::make_shared<tarnvik::ShadowsocksStream>(
        std::move(inner), std::make_shared<const tarnvik::ShadowsocksKey>(key), std::string());
    fuzzstream::readToEnd(io, stream, readSize);
    return 0;
}
