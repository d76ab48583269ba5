#include "inbound/Registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tarnvik {

using json = nlohmann::ordered_json;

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
        out += '\\';
        out += text[end];
        at = end + 1;
    }
}

namespace {

// True when every byte of text stands as it is inside the embedded text: printable ASCII other
// than quotes and backslashes. Eight bytes at a time: a connection's announcement holds a dozen
// strings, and a byte at a time was a large share of writing it.
bool plainText(std::string_view text)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // A high bit in each byte of x that is zero.
    auto zeros = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + at, 8);
        // Bytes of 0x80 and over, below 0x20, 0x7f, quotes and backslashes.
        const std::uint64_t bad = (x & highs) | ((x - 0x20 * ones) & ~x & highs) | zeros(x ^ (0x7f * ones)) |
                                  zeros(x ^ (0x22 * ones)) | zeros(x ^ (0x5c * ones));
        if (bad)
            return false;
    }
    for (; at < text.size(); ++at) {
        const auto u = static_cast<unsigned char>(text[at]);
        if (u < 0x20 || u >= 0x7f || u == '"' || u == '\\')
            return false;
    }
    return true;
}

// A string as the library writes it, embedded. Printable ASCII other than quotes and
// backslashes stands as it is; anything else goes through the library for its escapes and
// its replacement of bytes that are not UTF-8.
void appendString(std::string& out, const std::string& text)
{
    if (!plainText(text)) {
        appendEmbedded(out, json(text).dump(-1, ' ', false, json::error_handler_t::replace));
        return;
    }
    // One append for the whole string with its escaped quotes.
    const std::size_t at = out.size();
    out.resize(at + text.size() + 4);
    char* p = out.data() + at;
    p[0] = '\\';
    p[1] = '"';
    std::copy(text.begin(), text.end(), p + 2);
    p[text.size() + 2] = '\\';
    p[text.size() + 3] = '"';
}

template <typename Number>
void appendNumber(std::string& out, Number value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

void TrafficMeter::add(std::uint64_t up, std::uint64_t down)
{
    if (up)
        m_up.fetch_add(up, std::memory_order_relaxed);
    if (down)
        m_down.fetch_add(down, std::memory_order_relaxed);
}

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

void TrafficMeter::reset()
{
    m_up = m_down = m_sampledUp = m_sampledDown = 0;
}

ConnectionRegistry::Shard& ConnectionRegistry::shardOf(const std::string& id)
{
    return m_shards[std::hash<std::string>{}(id) % shardCount];
}

std::shared_ptr<ConnectionCounters> ConnectionRegistry::add(ConnectionRecord record)
{
    auto counters = std::make_shared<ConnectionCounters>();
    counters->add(record.upload, record.download);
    Shard& shard = shardOf(record.id);
    // The map's node is made, its announcement written, and a replaced entry freed, outside the
    // lock, which the other threads' connections of the shard wait for. The node's key is the id
    // its own record holds.
    std::string text = m_onNew ? toEmbeddedText(record) : std::string();
    Map made;
    auto node = made.extract(made.emplace(std::string_view(), Entry{std::move(record), counters}).first);
    node.key() = node.mapped().record.id;
    {
        std::lock_guard lock(shard.lock);
        auto it = shard.connections.find(node.key());
        if (it != shard.connections.end()) {
            // The listed node keeps the id its key looks at; the rest of the record is replaced.
            std::swap(it->second.counters, node.mapped().counters);
            std::swap(it->second.record, node.mapped().record);
            std::swap(it->second.record.id, node.mapped().record.id);
            return counters;
        }
        it = shard.connections.insert(std::move(node)).position;
        // Announced under the lock: whoever hears of it finds it listed, and no close runs before.
        if (m_onNew)
            m_onNew(it->second.record, std::move(text));
    }
    return counters;
}

void ConnectionRegistry::remove(const std::string& id)
{
    Shard& shard = shardOf(id);
    Map::node_type gone;
    std::lock_guard lock(shard.lock);
    gone = shard.connections.extract(id);
}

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
            item["upload"] = u;
            item["download"] = d;
            items.emplace_back(std::string(id), std::move(item));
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
