/*
 * Keeps a process-wide list of the endpoints the core listens on and tells whether a dial would
 * reach one of them. Each OwnListener adds an entry when made with an endpoint and removes it when
 * destroyed; moving it hands the entry on. reachesOwnListener() picks the entries with the same
 * port and compares addresses through reaches(). One mutex guards the list and the id counter.
 */
#include "net/OwnListeners.h"

#include "net/Address.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

struct Listed {
    std::uint64_t id;
    asio::ip::tcp::endpoint at;
};

struct Registry {
    std::mutex lock;
    std::vector<Listed> listeners;
    // Starts at 1 because an id of 0 marks an OwnListener that holds no entry.
    std::uint64_t nextId = 1;
};

Registry& registry()
{
    // Made at first use, which the language keeps to one thread at a time.
    static Registry instance;
    return instance;
}

// Whether the address is one of this host's interfaces' own.
bool isInterfaceAddress(const asio::ip::address& address)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* each = list; each && !found; each = each->ifa_next) {
        // Interfaces without an address are listed with a null pointer.
        if (!each->ifa_addr)
            continue;
        if (each->ifa_addr->sa_family == AF_INET && address.is_v4()) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(each->ifa_addr);
            asio::ip::address_v4::bytes_type bytes;
            // Both sides hold the bytes in network order, so no conversion is needed.
            std::memcpy(bytes.data(), &in->sin_addr, 4);
            found = asio::ip::address_v4(bytes) == address.to_v4();
        } else if (each->ifa_addr->sa_family == AF_INET6 && address.is_v6()) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(each->ifa_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &in->sin6_addr, 16);
            found = asio::ip::address_v6(bytes) == address.to_v6();
        }
    }
    ::freeifaddrs(list);
    return found;
}

bool reaches(const asio::ip::address& listener, const asio::ip::address& to)
{
    if (listener.is_unspecified()) {
        // An IPv4 listener on all addresses takes no IPv6 connection; an IPv6 one takes both
        // (the mixed port opens it so).
        if (listener.is_v4() && !to.is_v4())
            return false;
        return to.is_loopback() || to.is_unspecified() || isInterfaceAddress(to);
    }
    // A connection to the unspecified address goes to this host's loopback.
    return unmapped(listener) == to || (to.is_unspecified() && listener.is_loopback() && listener.is_v4() == to.is_v4());
}

} // namespace

OwnListener::OwnListener(const asio::ip::tcp::endpoint& at)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    m_id = r.nextId++;
    r.listeners.push_back({ m_id, at });
}

OwnListener::~OwnListener()
{
    if (m_id == 0)
        return;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Goes by id, not endpoint, so two marks on the same endpoint end independently.
    std::erase_if(r.listeners, [this](const Listed& l) { return l.id == m_id; });
}

// The source is left with id 0, so its destructor removes nothing.
OwnListener::OwnListener(OwnListener&& other) noexcept
    : m_id(std::exchange(other.m_id, 0))
{
}

OwnListener& OwnListener::operator=(OwnListener&& other) noexcept
{
    if (this != &other) {
        // Takes over the old entry and removes it at the end of this block, after the new id is in
        // place.
        OwnListener gone(std::move(*this));
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

bool reachesOwnListener(const asio::ip::address& given, std::uint16_t port)
{
    const auto to = unmapped(given);
    // Addresses are copied out under the lock and compared after it is released, as reaches() may
    // have to ask the system for its interfaces.
    std::vector<asio::ip::address> candidates;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        for (const auto& l : r.listeners) {
            if (l.at.port() == port)
                candidates.push_back(l.at.address());
        }
    }
    return std::any_of(
        candidates.begin(), candidates.end(), [&](const asio::ip::address& listener) { return reaches(listener, to); });
}

} // namespace tarnvik
