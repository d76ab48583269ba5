#pragma once

#include "dns/DnsMessage.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace tarnvik {

class Resolver;

// The answer the core gives to one DNS query through the resolver: addresses for A and
// AAAA (fake ones in fake-ip mode), other types passed on to the name servers, and an
// error code for everything it cannot answer. Empty only when not even a header was sent.
boost::asio::awaitable<dns::Bytes> answerQuery(const std::shared_ptr<const Resolver>& resolver, const dns::Bytes& query);

// The DNS listener of the `listen` setting: UDP and TCP on one address.
class DnsListener {
public:
    explicit DnsListener(boost::asio::any_io_executor executor);
    ~DnsListener();
    DnsListener(const DnsListener&) = delete;
    DnsListener& operator=(const DnsListener&) = delete;

    // Serves listen ("host:port", "[v6]:port" or ":port"), on loopback unless allowLan.
    // Reopens only when the address changes. "" when serving, else the reason.
    std::string start(const std::string& listen, bool allowLan);
    void stop();
    bool listening() const;
    // Queries from now on go to this resolver; none refuses them.
    void setResolver(std::shared_ptr<const Resolver> resolver);

    struct State;

private:
    boost::asio::any_io_executor m_executor;
    std::shared_ptr<State> m_state;
    std::shared_ptr<const Resolver> m_pending;
    std::string m_listen;
    bool m_allowLan = false;
};

} // namespace tarnvik
