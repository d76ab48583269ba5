#include "Registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace tarnvik {

using json = nlohmann::ordered_json;

namespace {

// A string as the library writes it. Printable ASCII other than quotes and backslashes
// stands as it is; anything else goes through the library for its escapes and its
// replacement of bytes that are not UTF-8.
void appendString(std::string& out, const std::string& text)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
        out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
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

std::shared_ptr<ConnectionCounters> ConnectionRegistry::add(ConnectionRecord record)
{
    auto counters = std::make_shared<ConnectionCounters>();
    counters->add(record.upload, record.download);
    std::lock_guard lock(m_lock);
    std::string id = record.id;
    auto [it, inserted] = m_connections.insert_or_assign(std::move(id), Entry{std::move(record), counters});
    // Announced under the lock: whoever hears of it finds it listed, and no close runs before.
    if (inserted && m_onNew)
        m_onNew(it->second.record);
    return counters;
}

void ConnectionRegistry::remove(const std::string& id)
{
    std::lock_guard lock(m_lock);
    m_connections.erase(id);
}

bool ConnectionRegistry::close(const std::string& id)
{
    std::function<void()> closer;
    {
        std::lock_guard lock(m_lock);
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return false;
        closer = std::move(it->second.record.close);
        m_connections.erase(it);
    }
    if (closer)
        closer();
    return true;
}

void ConnectionRegistry::closeAll()
{
    std::map<std::string, Entry> all;
    {
        std::lock_guard lock(m_lock);
        all.swap(m_connections);
    }
    for (auto& [id, entry] : all) {
        if (entry.record.close)
            entry.record.close();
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

std::string ConnectionRegistry::toText(const ConnectionRecord& r)
{
    std::string out;
    out.reserve(384);
    out += "{\"id\":";
    appendString(out, r.id);
    out += ",\"upload\":";
    appendNumber(out, r.upload);
    out += ",\"download\":";
    appendNumber(out, r.download);
    out += ",\"start\":";
    appendString(out, r.start);
    out += ",\"metadata\":{\"uid\":";
    appendNumber(out, r.uid);
    const std::pair<const char*, const std::string*> fields[] = {
        {",\"network\":", &r.network},
        {",\"sourceIP\":", &r.sourceIP},
        {",\"sourcePort\":", &r.sourcePort},
        {",\"destinationIP\":", &r.destinationIP},
        {",\"destinationPort\":", &r.destinationPort},
        {",\"host\":", &r.host},
        {",\"process\":", &r.process},
        {",\"remoteDestination\":", &r.remoteDestination},
    };
    for (const auto& [key, value] : fields) {
        out += key;
        appendString(out, *value);
    }
    out += "},\"chains\":[";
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
    json list = json::array();
    std::uint64_t up = 0;
    std::uint64_t down = 0;
    std::lock_guard lock(m_lock);
    for (const auto& [id, entry] : m_connections) {
        json item = toJson(entry.record);
        const auto u = entry.counters->upload.load(std::memory_order_relaxed);
        const auto d = entry.counters->download.load(std::memory_order_relaxed);
        item["upload"] = u;
        item["download"] = d;
        list.push_back(std::move(item));
        up += u;
        down += d;
    }
    return {{"downloadTotal", down}, {"uploadTotal", up}, {"connections", list}};
}

} // namespace tarnvik
