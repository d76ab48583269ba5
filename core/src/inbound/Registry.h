#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// Byte counts of everything the core carries. The data plane adds to it from every I/O
// thread; the client samples it once a second (from the control thread).
class TrafficMeter {
public:
    void add(std::uint64_t up, std::uint64_t down);
    // Bytes since the previous sample.
    nlohmann::ordered_json sample();
    // Bytes since start or the last reset.
    nlohmann::ordered_json total() const;
    void reset();

private:
    std::atomic<std::uint64_t> m_up = 0;
    std::atomic<std::uint64_t> m_down = 0;
    std::uint64_t m_sampledUp = 0;
    std::uint64_t m_sampledDown = 0;
};

struct ConnectionRecord {
    std::string id;
    std::uint64_t upload = 0;
    std::uint64_t download = 0;
    std::string start; // ISO-8601
    std::string network;
    std::string sourceIP;
    std::string sourcePort;
    std::string destinationIP;
    std::string destinationPort;
    std::string host;
    std::string process;
    std::string remoteDestination;
    std::int64_t uid = 0;
    std::vector<std::string> chains;
    std::function<void()> close; // set by whoever carries the connection
};

// A live connection's byte counts: the connection adds to them as it relays, without a
// look-up or a lock; the registry reads them when it lists the connection.
struct ConnectionCounters {
    std::atomic<std::uint64_t> upload = 0;
    std::atomic<std::uint64_t> download = 0;

    void add(std::uint64_t up, std::uint64_t down)
    {
        if (up)
            upload.fetch_add(up, std::memory_order_relaxed);
        if (down)
            download.fetch_add(down, std::memory_order_relaxed);
    }
};

// text as it stands inside a JSON string (its quotes and backslashes escaped), for JSON text,
// which holds no control characters: how a connection's text is written for its announcement,
// and how the core's events carry their data.
void appendEmbedded(std::string& out, std::string_view text);

// The live connections. Empty until the data plane registers what it carries. Safe to use
// from any thread; the handler and a record's close function run on the caller's thread.
class ConnectionRegistry {
public:
    // text: toEmbeddedText(connection), written before the registry's lock is taken.
    using NewConnection = std::function<void(const ConnectionRecord& connection, std::string&& text)>;

    // Set before any connection is added.
    void onNewConnection(NewConnection handler) { m_onNew = std::move(handler); }

    // The counters the connection adds its bytes to.
    std::shared_ptr<ConnectionCounters> add(ConnectionRecord record);
    void remove(const std::string& id);
    bool close(const std::string& id);
    void closeAll();
    nlohmann::ordered_json toJson() const;

    static nlohmann::ordered_json toJson(const ConnectionRecord& record);
    // The text toJson(record) dumps to as it stands inside a JSON string (its quotes and
    // backslashes escaped), written straight out: every new connection is announced with it,
    // and building the document first cost more than the rest of the announcement.
    static std::string toEmbeddedText(const ConnectionRecord& record);

private:
    struct Entry {
        ConnectionRecord record;
        std::shared_ptr<ConnectionCounters> counters;
    };
    // Keyed by the id the entry's record holds.
    using Map = std::map<std::string_view, Entry>;
    // The connections are kept in shards by id, each under a lock of its own, so the I/O
    // threads adding and removing connections at once seldom wait for each other.
    struct Shard {
        mutable std::mutex lock;
        Map connections;
    };
    static constexpr std::size_t shardCount = 16;
    Shard& shardOf(const std::string& id);
    std::array<Shard, shardCount> m_shards;
    NewConnection m_onNew;
};

} // namespace tarnvik
