/*
 * Counts traffic and keeps the table of open connections, which it can list as JSON. The table is
 * split by the hash of the id into shards with a lock each, so work on different connections
 * seldom waits for the same lock. Each entry pairs a record with shared counters: add hands the
 * counters to the caller, who updates them without a lock, and the listing reads the live values
 * from them. A new connection is announced under its shard's lock, while close callbacks run after
 * the lock is released. The helpers at the top write JSON that is already escaped for use inside
 * another JSON string.
 */
#include "Registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tarnvik {

using json = nlohmann::ordered_json;

// Puts a backslash before each quote and backslash, so that JSON text can stand inside a JSON
// string: {"a":1} becomes {\"a\":1}. Control characters are copied as they are, so the text must
// already have them escaped, as the library's output does.
void appendEmbedded(std::string& out, std::string_view text)
{
    // In runs: most of a text needs no escape.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '"' && text[end] != '\\')
            ++end;
        out.append(text.data() + at, end - at);
        if (end == text.size())
            break;
        // The loop stopped at a character that needs an escape; it is written here and the next
        // run starts after it.
        out += '\\';
        out += text[end];
        at = end + 1;
    }
}

namespace {

// A string as the library writes it, embedded. Printable ASCII other than quotes and
// backslashes stands as it is; anything else goes through the library for its escapes and
// its replacement of bytes that are not UTF-8.
void appendString(std::string& out, const std::string& text)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
        // Escapes add up: a newline becomes \n in the library's text and \\n once embedded. The
        // replace handler matters because dump throws by default on bytes that are not UTF-8.
        appendEmbedded(out, json(text).dump(-1, ' ', false, json::error_handler_t::replace));
        return;
    }
    // One append for the whole string with its escaped quotes.
    const std::size_t at = out.size();
    // The four extra bytes are an escaped quote on either side: tcp takes 7 bytes.
    out.resize(at + text.size() + 4);
    char* p = out.data() + at;
    p[0] = '\\';
    p[1] = '"';
    std::memcpy(p + 2, text.data(), text.size());
    p[text.size() + 2] = '\\';
    p[text.size() + 3] = '"';
}

template <typename Number>
void appendNumber(std::string& out, Number value)
{
    // A 64-bit number has at most 20 characters, sign included, so to_chars always has room. It
    // writes no closing zero, hence the append by range.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

// Relaxed order is enough, as the counters are plain sums and no other data is published through
// them.
void TrafficMeter::add(std::uint64_t up, std::uint64_t down)
{
    if (up)
        m_up.fetch_add(up, std::memory_order_relaxed);
    if (down)
        m_down.fetch_add(down, std::memory_order_relaxed);
}

// Gives the traffic since the previous call: with 1500 bytes at the last sample and 2100 now, up
// is 600. Each counter is loaded once and that value is also stored as the new mark, so bytes
// added meanwhile fall into the next sample. Two callers would split the traffic between them.
json TrafficMeter::sample()
{
    const std::uint64_t up = m_up.load(std::memory_order_relaxed);
    const std::uint64_t down = m_down.load(std::memory_order_relaxed);
    json out = {{"up", up - m_sampledUp}, {"down", down - m_sampledDown}};
    m_sampledUp = up;
    m_sampledDown = down;
    return out;
}

json TrafficMeter::total() const
{
    return {{"up", m_up.load(std::memory_order_relaxed)}, {"down", m_down.load(std::memory_order_relaxed)}};
}

// The marks are cleared with the totals; otherwise the next sample would subtract an old mark from
// a smaller total and wrap around.
void TrafficMeter::reset()
{
    m_up = m_down = m_sampledUp = m_sampledDown = 0;
}

// The same id always leads to the same shard, so one lock covers everything done to a connection.
ConnectionRegistry::Shard& ConnectionRegistry::shardOf(const std::string& id)
{
    return m_shards[std::hash<std::string>{}(id) % shardCount];
}

// Lists a connection and returns its counters, which start from the record's own figures. An id
// that is already listed gets the new record and counters in place, without a second announcement.
std::shared_ptr<ConnectionCounters> ConnectionRegistry::add(ConnectionRecord record)
{
    auto counters = std::make_shared<ConnectionCounters>();
    counters->add(record.upload, record.download);
    Shard& shard = shardOf(record.id);
    // The map's node is made, and a replaced entry freed, outside the lock.
    Map made;
    // A copy of the id serves as the key, since the record that holds it is moved into the entry.
    std::string id = record.id;
    auto node = made.extract(made.emplace(std::move(id), Entry{std::move(record), counters}).first);
    {
        std::lock_guard lock(shard.lock);
        auto it = shard.connections.find(node.key());
        if (it != shard.connections.end()) {
            // The old entry moves into the node, which is destroyed after the lock is released.
            std::swap(it->second, node.mapped());
            return counters;
        }
        it = shard.connections.insert(std::move(node)).position;
        // Announced under the lock: whoever hears of it finds it listed, and no close runs before.
        if (m_onNew)
            m_onNew(it->second.record);
    }
    return counters;
}

void ConnectionRegistry::remove(const std::string& id)
{
    Shard& shard = shardOf(id);
    // Declared before the lock, so it is destroyed after the unlock and the entry is freed outside
    // it.
    Map::node_type gone;
    std::lock_guard lock(shard.lock);
    gone = shard.connections.extract(id);
}

// Takes the entry out first and calls back afterwards, so the callback may itself come to remove
// without blocking on this shard. Of two calls for one id just one finds the entry; the other
// returns false.
bool ConnectionRegistry::close(const std::string& id)
{
    Shard& shard = shardOf(id);
    Map::node_type gone;
    {
        std::lock_guard lock(shard.lock);
        gone = shard.connections.extract(id);
    }
    if (gone.empty())
        return false;
    if (gone.mapped().record.close)
        gone.mapped().record.close();
    return true;
}

// Empties one shard at a time. A connection added to a shard already passed stays listed.
void ConnectionRegistry::closeAll()
{
    for (auto& shard : m_shards) {
        Map all;
        {
            std::lock_guard lock(shard.lock);
            all.swap(shard.connections);
        }
        for (auto& [id, entry] : all) {
            if (entry.record.close)
                entry.record.close();
        }
    }
}

json ConnectionRegistry::toJson(const ConnectionRecord& r)
{
    json metadata = {{"uid", r.uid},
                             {"network", r.network},
                             {"sourceIP", r.sourceIP},
                             {"sourcePort", r.sourcePort},
                             {"destinationIP", r.destinationIP},
                             {"destinationPort", r.destinationPort},
                             {"host", r.host},
                             {"process", r.process},
                             {"remoteDestination", r.remoteDestination}};
    json c = {{"id", r.id},      {"upload", r.upload}, {"download", r.download},
                      {"start", r.start}, {"metadata", metadata}, {"chains", r.chains}};
    return c;
}

// Must give the same fields in the same order as toJson for a record, embedded as a string. It
// writes the text directly and builds no JSON tree; the keys below carry their escaped quotes
// already.
std::string ConnectionRegistry::toEmbeddedText(const ConnectionRecord& r)
{
    std::string out;
    out.reserve(448);
    out += R"({\"id\":)";
    appendString(out, r.id);
    out += R"(,\"upload\":)";
    appendNumber(out, r.upload);
    out += R"(,\"download\":)";
    appendNumber(out, r.download);
    out += R"(,\"start\":)";
    appendString(out, r.start);
    out += R"(,\"metadata\":{\"uid\":)";
    appendNumber(out, r.uid);
    const std::pair<const char*, const std::string*> fields[] = {
        {R"(,\"network\":)", &r.network},
        {R"(,\"sourceIP\":)", &r.sourceIP},
        {R"(,\"sourcePort\":)", &r.sourcePort},
        {R"(,\"destinationIP\":)", &r.destinationIP},
        {R"(,\"destinationPort\":)", &r.destinationPort},
        {R"(,\"host\":)", &r.host},
        {R"(,\"process\":)", &r.process},
        {R"(,\"remoteDestination\":)", &r.remoteDestination},
    };
    for (const auto& [key, value] : fields) {
        out += key;
        appendString(out, *value);
    }
    out += R"(},\"chains\":)";
    out += '[';
    for (std::size_t i = 0; i < r.chains.size(); ++i) {
        if (i > 0)
            out += ',';
        appendString(out, r.chains[i]);
    }
    out += "]}";
    return out;
}

// Locks one shard at a time, so the list is no snapshot of a single moment. The totals are summed
// from the very values listed and thus cover just the connections still in the table.
json ConnectionRegistry::toJson() const
{
    // Listed in the order of their ids, as one map held them.
    std::vector<std::pair<std::string, json>> items;
    std::uint64_t up = 0;
    std::uint64_t down = 0;
    for (const auto& shard : m_shards) {
        std::lock_guard lock(shard.lock);
        for (const auto& [id, entry] : shard.connections) {
            json item = toJson(entry.record);
            const auto u = entry.counters->upload.load(std::memory_order_relaxed);
            const auto d = entry.counters->download.load(std::memory_order_relaxed);
            // The record keeps the figures it was added with; the counters hold the current ones.
            // Assigning to existing keys leaves their place in the object unchanged.
            item["upload"] = u;
            item["download"] = d;
            items.emplace_back(id, std::move(item));
            up += u;
            down += d;
        }
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json list = json::array();
    for (auto& [id, item] : items)
        list.push_back(std::move(item));
    return {{"downloadTotal", down}, {"uploadTotal", up}, {"connections", list}};
}

} // namespace tarnvik
