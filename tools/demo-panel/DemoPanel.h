#pragma once

// A stateful panel server on 127.0.0.1: remote configuration (plain, base64 and as DNS TXT
// records), the guest configuration, every user endpoint over seeded data, the subscription
// download, the update manifest, pictures, geo databases and a chat-embed page. Tests steer it
// through /__control: faults per path (status and body, delay, dropped connection, malformed
// body), a log of the requests it received, and the account's traffic, plan, expiry and
// balances.

#include <memory>
#include <string>

namespace demo {

struct Options {
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    std::string email = "demo@orvane.test";
    std::string password = "demo-password";
    // The loopback ports of the subscription's three nodes (socks5, http, socks5).
    int nodePorts[3] = {18081, 18082, 18083};
    // The folder of the geo databases served under /geo/.
    std::string geoDir;
    // Whether the update manifest announces a newer release (v9.9.9). Off, it names a release
    // older than any client, so the update check finds nothing to offer.
    bool offerUpdate = false;
};

class DemoPanel {
public:
    explicit DemoPanel(Options options);
    ~DemoPanel();
    // Binds the port; returns the bound port or -1.
    int bind();
    // Serves until stop().
    void listen();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace demo
