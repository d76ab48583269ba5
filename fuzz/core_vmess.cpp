// The vmess stream reader: what a server sends back, read through the stream as the relay reads
// it. The input describes the answer (its body cipher and padding, chunk lengths and their
// payloads), which is sealed as a server seals it for the connection's keys, so the reader gets
// past the header and the authentication; then it may be cut short or have a byte changed, and
// it arrives in reads of any size.

#include "ServerStream.h"
#include "outbound/Vmess.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace asio = boost::asio;

std::shared_ptr<const tarnvik::VmessUser> userFor(unsigned choice)
{
    static const auto users = [] {
        std::vector<std::shared_ptr<const tarnvik::VmessUser>> out;
        for (const char* cipher : {"aes-128-gcm", "chacha20-poly1305", "none"}) {
            std::string why;
            out.push_back(std::make_shared<const tarnvik::VmessUser>(
                *tarnvik::VmessUser::make("fuzz", "b831381d-6324-4d53-ad4f-8cda48b30811", cipher, why)));
        }
        return out;
    }();
    return users[choice % users.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto user = userFor(data[0] & 3);
    tarnvik::VmessSession session;
    session.requestKey.fill(0x11);
    session.requestIv.fill(0x22);
    session.check = 0x5a;
    session.padding = (data[0] & 4) != 0 && user->security != tarnvik::VmessSecurity::none;
    // Reads of a few bytes, or of a few kilobytes (each read is a round through the event loop).
    const std::size_t step = data[1] < 32 ? 1 + data[1] : data[1] * 64u;
    const unsigned damage = data[2]; // 0-63: cut, 64-127: a byte changed, else whole
    const std::size_t readSize = 1 + data[3] * 64u;
    std::size_t at = 4;

    // The answer: the header, then chunks of the lengths the input lists (0 is the end chunk).
    std::vector<unsigned char> answer = tarnvik::vmessResponseHeader(session);
    tarnvik::VmessBody sealer;
    const auto key = session.responseKey();
    const auto iv = session.responseIv();
    sealer.start(user->security, key.data(), iv.data(), session.padding, true);
    std::vector<unsigned char> payload;
    while (at + 2 <= size && answer.size() < (1u << 17)) {
        const std::size_t length = (std::size_t(data[at]) << 8 | data[at + 1]) % (tarnvik::VmessBody::maxData + 1);
        at += 2;
        // The payload: as many input bytes as there are, repeated up to the length it claims.
        payload.resize(length);
        for (std::size_t i = 0; i < length; ++i)
            payload[i] = at < size ? data[at + i % (size - at)] : static_cast<unsigned char>(i);
        at = std::min(size, at + length);
        const std::size_t from = answer.size();
        answer.resize(from + tarnvik::VmessBody::wireBytes(length));
        answer.resize(from + sealer.seal(payload.data(), length, answer.data() + from));
        if (length == 0)
            break;
    }
    if (damage < 64)
        answer.resize(answer.size() * damage / 64);
    else if (damage < 128)
        answer[(answer.size() * (damage - 64)) / 64] ^= 0x01;

    asio::io_context io;
    auto inner = std::make_unique<fuzzstream::ServerStream>(io, std::move(answer), step);
    // The request header goes out first, as the relay's first write takes it.
    auto stream = std::make_shared<tarnvik::VmessStream>(std::move(inner), user, std::string("\x01\xbb\x02\x07example", 11), session);
    fuzzstream::readToEnd(io, stream, readSize, [stream]() { return stream->writeAll(asio::const_buffer()); });
    return 0;
}
