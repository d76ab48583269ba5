#pragma once

#include "net/OwnListeners.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnvik {

class ConnectionRegistry;
class InboundAuth;
class ProxyRuntime;
class RuleEngine;
class TrafficMeter;

// What every accepted connection needs to find its way; the core service keeps it current.
struct InboundContext {
    std::shared_ptr<ProxyRuntime> runtime;
    std::shared_ptr<RuleEngine> rules;
    std::string mode = "rule";
    bool findProcess = false;
    TrafficMeter* traffic = nullptr;
    ConnectionRegistry* connections = nullptr;
    // "Only statistics proxy": the totals count only connections that pass a proxy.
    bool onlyProxyTraffic = false;
    // The credentials clients must give; none: the port asks nobody.
    std::shared_ptr<const InboundAuth> auth;
};

// The mixed port: HTTP proxy (CONNECT and absolute-form requests) and SOCKS5 CONNECT on one
// TCP port, told apart by the first byte. Connections are carried on I/O threads of the
// listener's own; its methods are called from the control thread only.
class MixedListener {
public:
    explicit MixedListener(boost::asio::any_io_executor executor);
    ~MixedListener();
    MixedListener(const MixedListener&) = delete;
    MixedListener& operator=(const MixedListener&) = delete;

    // "" when listening, else the reason.
    std::string start(int port, bool allowLan);
    void stop();
    bool listening() const;
    int port() const { return m_port; }
    bool allowLan() const { return m_allowLan; }

    // Connections accepted from now on use this; those already carried keep theirs.
    void setContext(std::shared_ptr<const InboundContext> context);

    struct State;

private:
    void closeLanes();

    boost::asio::any_io_executor m_executor;
    std::shared_ptr<State> m_state;
    bool m_listening = false;
    int m_port = 0;
    bool m_allowLan = false;
    // Dials to the port are refused while it is open.
    std::optional<OwnListener> m_own;
};

} // namespace tarnvik
