#pragma once

#include "outbound/Outbound.h"

namespace tarnvik {

// A proxy of the profile with a server of its own: dialled directly, or reached over the
// stream of the hop before it in a relay chain; handshake() says the rest.
class ProxyOutbound : public Outbound {
public:
    ProxyOutbound(const ProxyRecord& def, NetSettingsPtr net);
    std::optional<Target> server() const override;
    boost::asio::awaitable<StreamPtr> dial(const Target& target) override;

protected:
    // http and socks5 with tls: the stream becomes TLS to the proxy before anything is said.
    boost::asio::awaitable<void> secure(StreamPtr& stream, const char* kind);

    ProxyRecord m_proxy;
    NetSettingsPtr m_net;
};

} // namespace tarnvik
