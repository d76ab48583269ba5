// The mixed port's readers of a client's first bytes: an HTTP proxy request head (lines in CR LF
// or bare LF) found in bytes that arrive in reads of any size, then read as a request; or a
// SOCKS5 greeting, login and request.
// The host a request names, and the input itself, are read as address literals, where the
// system's parser must agree.

#include "inbound/InboundHead.h"
#include "net/Address.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using tarnvik::inbound::HeadScanner;

// An address exactly where the system's parser finds one, and the same one, written back as it
// was read when it is IPv4.
void readAddress(std::string_view text)
{
    const auto address = tarnvik::parseAddress(text);
    if (text.find('\0') != std::string_view::npos) {
        if (address)
            std::abort();
        return;
    }
    const std::string terminated(text);
    unsigned char v4[4];
    unsigned char v6[16];
    if (::inet_pton(AF_INET, terminated.c_str(), v4) == 1) {
        if (!address || !address->is_v4() || std::memcmp(address->to_v4().to_bytes().data(), v4, 4) != 0 ||
            tarnvik::addressText(*address) != terminated)
            std::abort();
    } else if (::inet_pton(AF_INET6, terminated.c_str(), v6) == 1) {
        if (!address || !address->is_v6() || std::memcmp(address->to_v6().to_bytes().data(), v6, 16) != 0)
            std::abort();
    } else if (address && text.find('%') == std::string_view::npos) {
        std::abort(); // only a scoped IPv6 address is taken beyond what the plain parser takes
    }
}

void readHttp(std::string_view bytes, std::size_t step)
{
    // Small bounds, so that each of them is met often.
    const tarnvik::inbound::HeadLimits limits{64, 48, 256};
    HeadScanner whole(limits);
    const auto wholeState = whole.scan(bytes);
    HeadScanner pieces(limits);
    auto state = HeadScanner::State::More;
    for (std::size_t end = std::min(step, bytes.size());; end = std::min(end + step, bytes.size())) {
        state = pieces.scan(bytes.substr(0, end));
        if (state != HeadScanner::State::More || end == bytes.size())
            break;
    }
    // How the bytes were split between reads changes neither the verdict nor where the head ends.
    if (state != wholeState || (state == HeadScanner::State::Complete && pieces.consumed() != whole.consumed()) ||
        pieces.refusal() != whole.refusal())
        std::abort();
    if (state == HeadScanner::State::Complete) {
        // The head ends in its blank line, whichever way its lines end.
        if (whole.consumed() > limits.head || whole.consumed() > bytes.size() || bytes[whole.consumed() - 1] != '\n' ||
            whole.headLength() >= whole.consumed())
            std::abort();
        const auto request = tarnvik::inbound::parseHttpRequest(bytes.substr(0, whole.headLength()));
        // A request that is carried names where it goes; a refused one forwards nothing. What goes
        // on to the origin is lines in CR LF and no bare LF.
        if (request.refusal.empty() ? (request.host.empty() || request.port == 0) : !request.forward.empty())
            std::abort();
        for (std::size_t at = request.forward.find('\n'); at != std::string::npos; at = request.forward.find('\n', at + 1)) {
            if (at == 0 || request.forward[at - 1] != '\r')
                std::abort();
        }
        readAddress(request.host);
    }
}

void readSocks(std::string_view bytes)
{
    const auto greeting = tarnvik::inbound::readSocksGreeting(bytes);
    if (greeting.need > 257)
        std::abort();
    if (bytes.size() < greeting.need)
        return;
    std::size_t at = greeting.need;
    // A client that offers only user name and password logs in before its request.
    if (greeting.userPassword && !greeting.noAuth) {
        const auto login = tarnvik::inbound::readSocksLogin(bytes.substr(at));
        if (login.need > 513)
            std::abort();
        if (login.malformed || bytes.size() - at < login.need)
            return;
        if (3 + login.user.size() + login.password.size() != login.need)
            std::abort();
        at += login.need;
    }
    const auto request = tarnvik::inbound::readSocksRequest(bytes.substr(at));
    if (request.need > 262 || (!request.failure && bytes.size() - at >= request.need && request.host.empty() && !request.address))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the reads the rest arrives in.
    const std::size_t step = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    readAddress(bytes.substr(0, 64));
    // As the mixed port tells them apart: by the first byte.
    if (!bytes.empty() && bytes.front() == 5)
        readSocks(bytes);
    else
        readHttp(bytes, step);
    return 0;
}
