#include "outbound/Vless.h"

#include "outbound/ProxyOutbound.h"
#include "outbound/Transport.h"

#include <boost/asio.hpp>

#include <array>
#include <stdexcept>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

// The answer's head (version, add-ons) is read before the first bytes that come back.
class VlessStream final : public Stream {
public:
    VlessStream(StreamPtr inner, std::string proxyName) : m_inner(std::move(inner)), m_name(std::move(proxyName)) {}

    asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override
    {
        if (!m_answered)
            co_await readAnswer();
        co_return co_await m_inner->readSome(buffer);
    }

    asio::awaitable<void> writeAll(asio::const_buffer data) override { co_await m_inner->writeAll(data); }

    void shutdownSend() override { m_inner->shutdownSend(); }
    // A layer below may mark its end with bytes of its own (a vmess hop's end chunk).
    asio::awaitable<void> finishSend() override { co_await m_inner->finishSend(); }
    asio::ip::tcp::socket& socket() override { return m_inner->socket(); }
    asio::ip::tcp::endpoint peer() override { return m_inner->peer(); }

private:
    // Exactly buffer.size() bytes of the answer's head.
    asio::awaitable<void> readHead(asio::mutable_buffer buffer)
    {
        auto* at = static_cast<char*>(buffer.data());
        for (std::size_t left = buffer.size(); left > 0;) {
            const std::size_t n = co_await m_inner->readSome(asio::buffer(at, left));
            if (n == 0)
                throw std::runtime_error("vless proxy '" + m_name + "' closed the connection without an answer (wrong uuid?)");
            at += n;
            left -= n;
        }
    }

    asio::awaitable<void> readAnswer()
    {
        std::array<unsigned char, 255> head{};
        co_await readHead(asio::buffer(head.data(), 2));
        if (head[0] != 0)
            throw std::runtime_error("vless proxy '" + m_name + "' answered with version " + std::to_string(head[0]));
        if (head[1] > 0)
            co_await readHead(asio::buffer(head.data(), head[1])); // add-ons we did not ask for: skipped
        m_answered = true;
    }

    StreamPtr m_inner;
    std::string m_name;
    bool m_answered = false;
};

class VlessOutbound final : public ProxyOutbound {
public:
    VlessOutbound(const ProxyRecord& def, NetSettingsPtr net) : ProxyOutbound(def, std::move(net))
    {
        if (const auto uuid = parseUuid(m_proxy.uuid))
            m_uuid.assign(uuid->begin(), uuid->end());
    }
    std::string_view kind() const override { return "Vless"; }
    bool confirmsTarget() const override { return false; }

    asio::awaitable<void> handshake(StreamPtr& stream, const Target& target) override
    {
        if (m_uuid.empty()) // the profile reader makes such a proxy unusable before it gets here
            throw std::runtime_error("vless proxy '" + m_proxy.name + "': its uuid is not a UUID");
        std::string request(1, '\0'); // version 0
        request += m_uuid;
        request += '\0';   // no add-ons
        request += '\x01'; // TCP
        request += portAndAddress(target);
        co_await openTransport(stream, m_proxy, m_proxy.tls, "vless");
        // Sent at once, not held for the client's first bytes: a server may speak first.
        co_await stream->writeAll(asio::buffer(request));
        stream = std::make_unique<VlessStream>(std::move(stream), m_proxy.name);
    }

private:
    std::string m_uuid;
};

} // namespace

std::string portAndAddress(const Target& target)
{
    std::string out;
    out += static_cast<char>(target.port >> 8);
    out += static_cast<char>(target.port & 0xff);
    appendAddress(out, target.host, {'\x01', '\x02', '\x03'});
    return out;
}

std::unique_ptr<Outbound> makeVlessOutbound(const ProxyRecord& def, NetSettingsPtr net)
{
    return std::make_unique<VlessOutbound>(def, std::move(net));
}

} // namespace tarnvik
