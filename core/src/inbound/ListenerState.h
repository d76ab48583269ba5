#pragma once

// The mixed port's state, shared by the files that carry it: its lanes (Inbound.cpp), each
// connection's session (Session.cpp) and the relay (Relay.cpp).

#include "inbound/Inbound.h"
#include "inbound/InboundAuth.h"
#include "inbound/Relay.h"
#include "net/IoThreads.h"
#include "net/Net.h"
#include "net/Stream.h"
#include "outbound/ProxyRuntime.h"

#include <boost/asio.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik {

struct ConnectionCounters;

struct MixedListener::State {
    using tcp = boost::asio::ip::tcp;

    // A warning that may come in bursts, logged at most once a period with the count of those
    // left out since.
    struct ThrottledWarning {
        std::chrono::steady_clock::time_point last {};
        std::size_t unreported = 0;
        void log(const std::string& text);
    };

    // One listening socket per I/O thread, all bound to the port (SO_REUSEPORT); each takes
    // the connections spreadByProcessor() sends it and carries them on its own thread.
    struct HeadWatch;
    // A connection that has not sent its whole request yet.
    struct Waiting {
        tcp::socket* socket;
        std::chrono::steady_clock::time_point since;
        HeadWatch* watch;
    };
    using WaitingList = std::list<Waiting>;
    // The waiting connections of one client address, the oldest first.
    using SourceWaiting = std::list<WaitingList::iterator>;
    struct Lane {
        boost::asio::any_io_executor executor;
        std::optional<tcp::acceptor> acceptor;
        int handle = -1; // the acceptor's socket, for options set from the control thread
        // Touched by the lane's own thread only; the oldest first, in all and by client address.
        WaitingList waiting;
        std::map<boost::asio::ip::address, SourceWaiting> waitingBySource;
        std::size_t maxWaiting = 8;
        ThrottledWarning acceptWarning;
        ThrottledWarning tunnelWarning;
        // The sweep's wait, cancelled when the port closes: the sweep holds the state, which
        // would otherwise outlive the listener in the lane's event loop.
        boost::asio::steady_timer* sweepWait = nullptr;

        // What one client address may hold of the waiting connections, as of the tunnels: half.
        std::size_t maxWaitingPerSource() const { return std::max<std::size_t>(4, maxWaiting / 2); }
        // Closes a waiting connection and takes it off the lists.
        void drop(WaitingList::iterator entry);
        // Closes the connection that has waited longest; false when none waits.
        bool dropOldestWaiting()
        {
            if (waiting.empty())
                return false;
            drop(waiting.begin());
            return true;
        }
        // Makes room for another: the longest waiter of the address that holds the most waiting
        // connections gives way, so that one address filling the lane closes only its own. False
        // when none waits.
        bool dropFromLargestSource()
        {
            auto largest = waitingBySource.end();
            for (auto it = waitingBySource.begin(); it != waitingBySource.end(); ++it) {
                if (largest == waitingBySource.end() || it->second.size() > largest->second.size()
                    || (it->second.size() == largest->second.size()
                        && it->second.front()->since < largest->second.front()->since))
                    largest = it;
            }
            if (largest == waitingBySource.end())
                return false;
            drop(largest->second.front());
            return true;
        }
    };
    // Lists a connection among those waiting for their request while the head phase lasts. Over
    // its address's share, that address's longest waiter gives way; over the lane's bound, the
    // longest waiter of the address that holds the most.
    struct HeadWatch {
        Lane& lane;
        std::map<boost::asio::ip::address, SourceWaiting>::iterator source;
        WaitingList::iterator entry;
        SourceWaiting::iterator sourceEntry;
        bool listed = true;

        HeadWatch(Lane& l, tcp::socket& socket, const boost::asio::ip::address& from)
            : lane(l)
        {
            for (auto mine = lane.waitingBySource.find(from);
                mine != lane.waitingBySource.end() && mine->second.size() >= lane.maxWaitingPerSource();
                mine = lane.waitingBySource.find(from))
                lane.drop(mine->second.front());
            while (lane.waiting.size() >= lane.maxWaiting && lane.dropFromLargestSource()) { }
            source = lane.waitingBySource.try_emplace(from).first;
            entry
                = lane.waiting.insert(lane.waiting.end(), Waiting { &socket, std::chrono::steady_clock::now(), this });
            sourceEntry = source->second.insert(source->second.end(), entry);
        }
        ~HeadWatch() { done(); }
        HeadWatch(const HeadWatch&) = delete;
        HeadWatch& operator=(const HeadWatch&) = delete;
        void done()
        {
            if (!listed)
                return;
            listed = false;
            source->second.erase(sourceEntry);
            if (source->second.empty())
                lane.waitingBySource.erase(source);
            lane.waiting.erase(entry);
        }
    };
    // Connections of every lane, and the most there were since memory was last given back.
    struct Census {
        std::atomic<std::size_t> open = 0;
        std::atomic<std::size_t> peak = 0;
    };
    struct Counted {
        Census& census;
        explicit Counted(Census& c)
            : census(c)
        {
            const std::size_t now = ++census.open;
            std::size_t seen = census.peak.load();
            while (now > seen && !census.peak.compare_exchange_weak(seen, now)) { }
        }
        ~Counted() { --census.open; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    };
    // Connections past their request (being dialled or relayed), each holding two descriptors:
    // in all, and by client address. Over either bound a new one is refused, so that the
    // descriptors left serve requests still arriving, clients of other addresses and the
    // core's own work.
    struct Tunnels {
        std::mutex lock;
        std::size_t open = 0;
        std::map<boost::asio::ip::address, std::size_t> bySource;
        std::size_t max = 64;
        std::size_t maxPerSource = 32;
    };
    struct TunnelSlot {
        Tunnels& tunnels;
        boost::asio::ip::address source;
        bool taken = false;

        TunnelSlot(Tunnels& t, const boost::asio::ip::address& from)
            : tunnels(t)
            , source(from)
        {
            std::lock_guard guard(tunnels.lock);
            std::size_t& mine = tunnels.bySource[source];
            taken = tunnels.open < tunnels.max && mine < tunnels.maxPerSource;
            if (taken) {
                ++tunnels.open;
                ++mine;
            } else if (mine == 0) {
                tunnels.bySource.erase(source);
            }
        }
        ~TunnelSlot()
        {
            if (!taken)
                return;
            std::lock_guard guard(tunnels.lock);
            --tunnels.open;
            if (auto it = tunnels.bySource.find(source); it != tunnels.bySource.end() && --it->second == 0)
                tunnels.bySource.erase(it);
        }
        TunnelSlot(const TunnelSlot&) = delete;
        TunnelSlot& operator=(const TunnelSlot&) = delete;
    };
    IoThreads threads;
    std::vector<Lane> lanes;
    FailedLogins logins;
    Census census;
    Tunnels tunnels;
    mutable std::mutex contextLock;
    std::shared_ptr<const InboundContext> context;
    std::atomic<std::uint64_t> generation = 0;
    // The keep-alive the accepted sockets take over from the listening ones.
    std::atomic<int> listenerKeepAlive = -1;

    std::shared_ptr<const InboundContext> currentContext() const
    {
        std::lock_guard lock(contextLock);
        return context;
    }

    // Accepted sockets inherit no-delay and keep-alive from the listening one, which spares
    // four system calls on every connection.
    void shareKeepAlive()
    {
        const auto ctx = currentContext();
        if (lanes.empty() || !ctx)
            return;
        const int seconds = ctx->runtime->net()->keepAliveSeconds;
        if (seconds == listenerKeepAlive)
            return;
        bool ok = true;
        const int on = 1;
        const int keepAlive = seconds > 0 ? 1 : 0;
        for (const auto& lane : lanes) {
            ok = ::setsockopt(lane.handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 && ok;
            ok = ::setsockopt(lane.handle, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive) == 0 && ok;
            if (seconds > 0) {
                ::setsockopt(lane.handle, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
                ::setsockopt(lane.handle, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
            }
        }
        listenerKeepAlive = ok ? seconds : -1;
    }

    boost::asio::awaitable<void> acceptLoop(std::shared_ptr<State> self, std::size_t lane, std::uint64_t generation);
    // Once a second: ends the head phase of connections past its deadline, follows the
    // descriptor limit (read when the port opens, too), and gives back memory after many
    // connections have closed.
    boost::asio::awaitable<void> sweepLoop(std::shared_ptr<State> self, std::size_t lane, std::uint64_t generation);
    void acceptFailed(Lane& lane, int error);
    // Reads the descriptor limit and sets the bounds that follow from it.
    void followDescriptorLimit();
    // A client's credentials checked when the address's turn has come (FailedLogins); false when
    // they are wrong, or refused unchecked.
    boost::asio::awaitable<bool> logIn(tcp::socket& client, const boost::asio::ip::address& source,
        const std::function<bool()>& check, const std::string& refusal);
    boost::asio::awaitable<void> session(std::shared_ptr<State> self, std::size_t lane,
        std::shared_ptr<const InboundContext> ctx, tcp::socket socket, tcp::endpoint peer);
    boost::asio::awaitable<void> pump(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters,
        tcp::socket& from, tcp::socket& to, bool upload, Halves& halves);
    // For upstreams that transform the bytes (encrypted proxies, TLS): through a buffer
    // of our own, one per direction for the connection's lifetime.
    boost::asio::awaitable<void> pumpUp(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters,
        tcp::socket& from, Stream& to, Halves& halves);
    boost::asio::awaitable<void> pumpDown(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters,
        Stream& from, tcp::socket& to, std::string where, Halves& halves);
};

inline void MixedListener::State::Lane::drop(WaitingList::iterator entry)
{
    tcp::socket* socket = entry->socket;
    entry->watch->done();
    boost::system::error_code ec;
    socket->close(ec);
}

} // namespace tarnvik
