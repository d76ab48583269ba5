/*
 * Turns host names into addresses: from hosts entries, a cache, the configured name servers or the
 * system resolver, and also hands out and reads back fake addresses. Resolver::create checks the
 * settings and builds the server groups; after that lookup picks the source for one name and
 * record type, and resolve runs it for the address families in use. Questions to servers pass
 * through ask or askRaw into firstAnswer, which races the servers of a group. Concurrent tasks
 * share their results through plain flags and timers without a lock, so they must run on a
 * single-threaded event loop. The cache and the fake address pool have mutexes of their own.
 */
#include "dns/Resolver.h"

#include "base/Log.h"
#include "config/HomeFolder.h"
#include "net/Net.h"
#include "rules/GeoData.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <random>
#include <sstream>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::address;

namespace {

// One limit for a whole group, not per server: it also covers the time an attempt spends finding
// the server's own address.
constexpr auto lookupTime = std::chrono::seconds(5);
// Starting value for the minimum over the records of an answer, so no answer is cached longer than
// this many seconds.
constexpr std::uint32_t maxTtl = 86400;
// Upper limit for answers without addresses, so a name that starts to exist is noticed soon.
constexpr std::uint32_t negativeTtl = 30;

std::atomic<bool> debugLines{false};

// One engine per thread, so callers need no lock; the low 16 bits of a draw become the query id.
std::uint16_t randomId()
{
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint16_t>(engine());
}

std::string describe(const DnsLookup& lookup)
{
    if (lookup.rcode != dns::noError)
        return std::string(dns::rcodeName(lookup.rcode));
    if (lookup.addresses.empty())
        return "no address";
    std::string out;
    for (const auto& a : lookup.addresses)
        out += (out.empty() ? "" : ", ") + a.to_string();
    return out;
}

// A result some of several concurrent tasks may deliver; the first good one wins.
template <class T>
struct Race {
    // The timer runs out at the deadline by itself, so one wait covers both the result and the
    // time limit.
    explicit Race(const asio::any_io_executor& executor, dns::Clock::time_point deadline) : signal(executor, deadline) {}
    std::optional<T> winner;
    std::vector<std::string> errors;
    // Must be set before the tasks start: wait() returns at once when it is 0.
    std::size_t pending = 0;
    asio::steady_timer signal;

    // Cancelling ends a running wait with an error code, which wait() reads as a reason to check
    // the state again. If nobody waits yet nothing is lost, because wait() tests winner and
    // pending first.
    void finish() { signal.cancel(); }
    // Everything here runs on the one thread of the caller's event loop.
    asio::awaitable<void> wait()
    {
        while (!winner && pending > 0) {
            auto [ec] = co_await signal.async_wait(asio::as_tuple(asio::use_awaitable));
            if (!ec)
                break; // time is up
        }
    }
};

// Reads /etc/hosts (bounded); later lines do not replace earlier ones.
std::map<std::string, std::string> readSystemHosts()
{
    std::map<std::string, std::string> out;
    // A missing or unreadable file gives an empty map, not an error.
    const auto text = home::readFile("/etc/hosts", 1 << 20);
    if (!text)
        return out;
    std::istringstream in(*text);
    std::string line;
    // The limit is tested per line, so the names of the last line read may go a little beyond it.
    while (std::getline(in, line) && out.size() < 10000) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        std::string addr;
        if (!(fields >> addr))
            continue;
        boost::system::error_code ec;
        // Parsed only to drop lines that do not begin with an address; the text itself is stored
        // and parsed again in fromHosts.
        asio::ip::make_address(addr, ec);
        if (ec)
            continue;
        std::string name;
        while (fields >> name)
            out.emplace(lowerCase(name), addr);
    }
    return out;
}

} // namespace

void setDnsDebugLog(bool on)
{
    debugLines = on;
}

bool dnsDebugLog()
{
    return debugLines;
}

std::optional<std::string> fakeIpName(const std::shared_ptr<const NameResolver>& resolver, const address& a)
{
    return resolver ? resolver->fakeName(a) : std::nullopt;
}

// ---- fake addresses ----

std::string FakeIpPool::configure(const std::string& range)
{
    const auto slash = range.find('/');
    boost::system::error_code ec;
    const auto base = asio::ip::make_address_v4(range.substr(0, slash), ec);
    // A range without a slash keeps 32 and is refused by the check below.
    int prefix = 32;
    if (!ec && slash != std::string::npos) {
        try {
            std::size_t used = 0;
            prefix = std::stoi(range.substr(slash + 1), &used);
            // stoi stops at the first character that is no digit, so "16x" would pass as 16
            // without this comparison.
            if (used != range.size() - slash - 1)
                prefix = -1;
        } catch (const std::exception&) {
            prefix = -1;
        }
    }
    if (ec || prefix < 8 || prefix > 30)
        return "'" + range + "' is not an IPv4 range from /8 to /30";
    const std::lock_guard guard(m_lock);
    // The same range again keeps the names and addresses already given out, so clients that hold a
    // fake address can go on using it.
    if (range == m_range)
        return {};
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
    const std::uint32_t network = base.to_uint() & mask;
    const std::uint32_t last = network | ~mask; // the broadcast address is never handed out
    m_first = std::max(base.to_uint(), network + 1);
    if (m_first >= last)
        return "'" + range + "' leaves no address to hand out";
    m_range = range;
    m_network = network;
    m_mask = mask;
    m_count = last - m_first;
    // Addresses of the old range stand for nothing in the new one, so all three containers are
    // emptied together with the counter.
    m_next = 0;
    m_order.clear();
    m_byName.clear();
    m_byAddress.clear();
    return {};
}

// Returns the name's fake address, the same one for as long as the name stays in the pool. A full
// pool takes the address of the name that was asked for longest ago. Returns nothing while there
// is no range. The name is the key as given, so callers must agree on its case.
std::optional<asio::ip::address_v4> FakeIpPool::addressFor(const std::string& name)
{
    const std::lock_guard guard(m_lock);
    if (m_count == 0)
        return std::nullopt;
    if (auto it = m_byName.find(name); it != m_byName.end()) {
        // Moves the name to the front without copying; the iterator kept in the entry stays valid
        // after a splice.
        m_order.splice(m_order.begin(), m_order, it->second.order);
        return asio::ip::address_v4(it->second.address);
    }
    // 0 means that no free address was found. It cannot be a real one, because m_first is at least
    // one above the network address.
    std::uint32_t addr = 0;
    if (m_byName.size() < std::min<std::size_t>(capacity, m_count)) {
        addr = m_first + m_next++ % m_count;
        // After a wrap the slot may still be taken by a name in use: take the oldest instead.
        if (m_byAddress.contains(addr))
            addr = 0;
    }
    if (addr == 0) {
        // A copy, because pop_back destroys the string while it is still needed to erase the map
        // entry.
        const std::string oldest = m_order.back();
        addr = m_byName.at(oldest).address;
        m_order.pop_back();
        m_byName.erase(oldest);
        m_byAddress.erase(addr);
    }
    // m_order, m_byName and m_byAddress always change together under the lock; an entry missing
    // from one of them would break a later eviction.
    m_order.push_front(name);
    m_byName.emplace(name, Entry{addr, m_order.begin()});
    m_byAddress.emplace(addr, name);
    return asio::ip::address_v4(addr);
}

// The way back from a fake address to its name. Reading does not count as use, so it does not
// protect a name from eviction; only addressFor does.
std::optional<std::string> FakeIpPool::nameOf(const address& a) const
{
    if (!a.is_v4())
        return std::nullopt;
    const std::lock_guard guard(m_lock);
    if (auto it = m_byAddress.find(a.to_v4().to_uint()); it != m_byAddress.end())
        return it->second;
    return std::nullopt;
}

// True for the whole network, including addresses that are never handed out, such as the broadcast
// address or those below the start.
bool FakeIpPool::inRange(const address& a) const
{
    if (!a.is_v4())
        return false;
    const std::lock_guard guard(m_lock);
    return m_count != 0 && (a.to_v4().to_uint() & m_mask) == m_network;
}

// ---- the resolver ----

struct Resolver::Server {
    dns::Nameserver def;
};

Resolver::~Resolver() = default;

// Asks every server of a group at once within the time limit; the first good answer wins,
// the others finish in the background (keep holds the resolver for them). Throws with every
// server's reason when none answered.
template <class T, class Attempt>
asio::awaitable<T> firstAnswer(const Resolver::Group& group, const std::shared_ptr<const Resolver>& keep, const Attempt& attempt)
{
    auto executor = co_await asio::this_coro::executor;
    const auto deadline = dns::Clock::now() + lookupTime;
    auto race = std::make_shared<Race<T>>(executor, deadline);
    // Set before the first task is spawned, so that an early finisher cannot bring the count to 0
    // while others have yet to start.
    race->pending = group.size();
    for (const auto& server : group) {
        asio::co_spawn(
            executor,
            [race, server, deadline, attempt, keep]() -> asio::awaitable<void> {
                try {
                    T value = co_await attempt(*server, deadline);
                    if (!race->winner)
                        race->winner = std::move(value);
                } catch (const std::exception& e) {
                    race->errors.push_back(server->def.text + ": " + e.what());
                }
                --race->pending;
                // Wakes the waiter on the first good answer or when the last server has failed; a
                // single failure among several does not end the race.
                if (race->winner || race->pending == 0)
                    race->finish();
            },
            asio::detached);
    }
    co_await race->wait();
    if (!race->winner) {
        // Holds the reasons that came in before the deadline. It stays empty when all servers are
        // silent, and also for an empty group.
        std::string why;
        for (const auto& e : race->errors)
            why += (why.empty() ? "" : "; ") + e;
        throw std::runtime_error(why.empty() ? std::string("no answer in time") : why);
    }
    // The optional still counts as filled after its value is moved out, so a late task sees a
    // winner and drops its own answer.
    co_return std::move(*race->winner);
}

// Checks the settings and builds a resolver that is not changed afterwards, apart from its cache.
// Returns null with the setting's name and the reason in error when a value is refused.
std::shared_ptr<const Resolver> Resolver::create(Options options, std::string& error)
{
    std::shared_ptr<Resolver> r(new Resolver());
    const auto& s = options.settings;
    auto group = [&](const std::vector<std::string>& list, const std::string& key, Group& out, bool plainOnly) {
        for (const auto& text : list) {
            std::string why;
            auto def = dns::Nameserver::parse(text, why);
            if (!def) {
                error = std::string("dns.").append(key).append(": ").append(why);
                return false;
            }
            // Default name servers find the addresses of the other servers, so they must not need
            // a lookup themselves: serverAddress would otherwise ask them for their own name
            // without end.
            if (plainOnly && (!def->hostIsAddress() || def->kind == dns::Nameserver::Kind::https || def->kind == dns::Nameserver::Kind::tls)) {
                error = std::string("dns.").append(key).append(": '").append(text).append("' must be a plain name server given by its address");
                return false;
            }
            out.push_back(std::make_shared<const Server>(Server{std::move(*def)}));
        }
        return true;
    };
    if (!group(s.defaultNameserver, "default-nameserver", r->m_defaults, true) || !group(s.nameserver, "nameserver", r->m_main, false) ||
        !group(s.fallback, "fallback", r->m_fallback, false) ||
        !group(s.proxyServerNameserver, "proxy-server-nameserver", r->m_proxyServers, false))
        return nullptr;
    for (const auto& [pattern, servers] : s.nameserverPolicy) {
        const std::string key = lowerCase(pattern);
        if (key.starts_with("geosite:") || key.starts_with("rule-set:")) {
            Log::warning("DNS: nameserver-policy '" + pattern + "' names a rule set, which this core does not read; it is left out");
            continue;
        }
        // Parsed once per entry; the patterns of one key then share the same server objects
        // through their copies of the group.
        Group servers_;
        if (!group(servers, "nameserver-policy." + pattern, servers_, false))
            return nullptr;
        // Several patterns may be given together: "a.org,+.b.org".
        for (const auto& item : splitList(key))
            r->m_policy.emplace_back(DomainPattern(item), servers_);
    }
    // The most specific pattern decides.
    std::stable_sort(r->m_policy.begin(), r->m_policy.end(),
        [](const auto& a, const auto& b) { return a.first.length() > b.first.length(); });
    for (const auto& text : s.fallbackFilter.ipcidr) {
        if (!r->m_fallbackRanges.add(text)) {
            error = "dns.fallback-filter.ipcidr: '" + text + "' is not an address range";
            return nullptr;
        }
    }
    r->m_fallbackRanges.finish();
    if (!s.fallbackFilter.geosite.empty() && !r->m_fallback.empty())
        Log::warning("DNS: fallback-filter.geosite is not applied: this core reads no geosite database");
    for (const auto& d : s.fallbackFilter.domain)
        r->m_fallbackDomains.emplace_back(d);
    for (const auto& d : s.fakeIpFilter)
        r->m_fakeIpFilter.emplace_back(d);
    // The last step that can fail, so settings refused earlier do not disturb a pool that is
    // already in use. The pool comes from outside: a new resolver given the same pool and range
    // keeps the addresses handed out before.
    if (s.enhancedMode == "fake-ip" && options.fakeIp) {
        const auto why = options.fakeIp->configure(s.fakeIpRange);
        if (!why.empty()) {
            error = "dns.fake-ip-range: " + why;
            return nullptr;
        }
    }
    if (s.useSystemHosts && s.useHosts)
        r->m_systemHosts = readSystemHosts();
    if (r->m_main.empty())
        Log::info("DNS: no nameserver is set; names go to the system resolver");
    // Has to come last: s refers into options, and reading it after the move would find emptied
    // settings.
    r->m_options = std::move(options);
    return r;
}

bool Resolver::fakeIpExempt(const std::string& name) const
{
    return std::any_of(
        m_fakeIpFilter.begin(), m_fakeIpFilter.end(), [&](const DomainPattern& p) { return p.matches(name); });
}

// Gives nothing both for ordinary addresses and for fake ones whose name has been evicted; the
// second case is logged, since a client is then using an address that no longer leads anywhere.
std::optional<std::string> Resolver::fakeName(const address& a) const
{
    if (!m_options.fakeIp)
        return std::nullopt;
    auto name = m_options.fakeIp->nameOf(a);
    if (!name && m_options.fakeIp->inRange(a))
        Log::warning("DNS: " + a.to_string() + " is in the fake-ip range but stands for no name");
    return name;
}

// Expects the name in lower case. Nothing returned means the lookup goes on to the other sources,
// while a result without addresses is final.
std::optional<DnsLookup> Resolver::fromHosts(const std::string& name, std::uint16_t type) const
{
    if (!m_options.settings.useHosts)
        return std::nullopt;
    auto take = [&](const std::string& text) -> std::optional<DnsLookup> {
        boost::system::error_code ec;
        const auto a = asio::ip::make_address(text, ec);
        if (ec)
            return std::nullopt;
        DnsLookup out;
        out.ttl = 10;
        out.source = "hosts";
        // An entry of the other family yields an empty answer: with an IPv4 entry for a name, a
        // question for AAAA gets no address and is not passed to the servers. Any type but A is
        // treated as AAAA.
        if ((type == dns::typeA) == a.is_v4())
            out.addresses.push_back(a);
        return out;
    };
    // The configured hosts come before the system's file, which is read only for names they do not
    // contain.
    if (const std::string* address = m_options.hosts.find(name))
        return take(*address);
    if (auto it = m_systemHosts.find(name); it != m_systemHosts.end())
        return take(it->second);
    return std::nullopt;
}

// Finds an entry that is still valid and marks it as recently used. Expired entries are removed
// here when they are met, so cachedNames can count some that are out of date.
std::optional<DnsLookup> Resolver::cached(const std::string& key) const
{
    const std::lock_guard guard(m_cacheLock);
    auto it = m_cache.find(key);
    if (it == m_cache.end())
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (it->second.expires <= now) {
        m_cacheOrder.erase(it->second.order);
        m_cache.erase(it);
        return std::nullopt;
    }
    m_cacheOrder.splice(m_cacheOrder.begin(), m_cacheOrder, it->second.order);
    DnsLookup out = it->second.lookup;
    // Passes on the time that is left, rounded down: an entry stored for 60 seconds and read 12.4
    // seconds later gives 47.
    out.ttl = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(it->second.expires - now).count());
    out.source = "cache";
    return out;
}

void Resolver::store(const std::string& key, const DnsLookup& lookup) const
{
    // A cache size of 0 must return here, because the eviction loop below would otherwise reach
    // for the back of an empty list.
    if (lookup.ttl == 0 || m_options.cacheNames == 0)
        return;
    const std::lock_guard guard(m_cacheLock);
    const auto expires = std::chrono::steady_clock::now() + std::chrono::seconds(lookup.ttl);
    // Happens when two lookups of one key run at the same time and both miss the cache; the later
    // answer replaces the earlier one.
    if (auto it = m_cache.find(key); it != m_cache.end()) {
        it->second.lookup = lookup;
        it->second.expires = expires;
        m_cacheOrder.splice(m_cacheOrder.begin(), m_cacheOrder, it->second.order);
        return;
    }
    while (m_cache.size() >= m_options.cacheNames) {
        // The map entry goes first, since its key is read from the list element that the next line
        // destroys.
        m_cache.erase(m_cacheOrder.back());
        m_cacheOrder.pop_back();
    }
    m_cacheOrder.push_front(key);
    m_cache.emplace(key, CacheEntry{lookup, expires, m_cacheOrder.begin()});
}

std::size_t Resolver::cachedNames() const
{
    const std::lock_guard guard(m_cacheLock);
    return m_cache.size();
}

// The pointer refers into m_policy, which does not change after create, so it is good for as long
// as the resolver lives.
const Resolver::Group* Resolver::policyFor(const std::string& name) const
{
    for (const auto& [pattern, group] : m_policy) {
        if (pattern.matches(name))
            return &group;
    }
    return nullptr;
}

// Tells whether the main servers' answer should give way to the fallback's; one address that fails
// is enough. With geoip-code "CN", an address placed in "US" filters the answer. An answer without
// addresses is not filtered, so a "no such name" from the main servers stands.
bool Resolver::filtered(const DnsLookup& lookup) const
{
    const auto& filter = m_options.settings.fallbackFilter;
    const auto geo = filter.geoip && !filter.geoipCode.empty() && m_options.geo ? m_options.geo() : nullptr;
    for (const auto& a : lookup.addresses) {
        if (m_fallbackRanges.contains(a))
            return true;
        // An address the database does not place (a private one) is taken as it is.
        if (geo) {
            const auto country = geo->country(a);
            if (!country.empty() && lowerCase(country) != lowerCase(filter.geoipCode))
                return true;
        }
    }
    return false;
}

// Finds where to send a query: a literal address first, then the hosts entries, then the default
// name servers or, without any, the system resolver. Throws when those servers know no address,
// which counts as a failure of this one server in the race.
asio::awaitable<address> Resolver::serverAddress(const Server& server) const
{
    boost::system::error_code ec;
    const auto literal = asio::ip::make_address(server.def.host, ec);
    if (!ec)
        co_return literal;
    const std::string name = lowerCase(server.def.host);
    if (auto hosts = fromHosts(name, dns::typeA); hosts && !hosts->addresses.empty())
        co_return hosts->addresses.front();
    if (m_defaults.empty()) {
        // Without default nameservers the system resolver finds the servers themselves.
        NetSettings plain;
        // Hosts entries were already tried above.
        plain.useHosts = false;
        const auto found = co_await resolveHost(name, plain);
        co_return found.front();
    }
    // The prefix keeps these answers, which come from the default name servers, apart from those
    // lookup stores for the same name.
    const std::string key = "server/" + name;
    auto lookup = cached(key);
    if (!lookup) {
        // This calls ask from within ask, but goes one level deep: default name servers are given
        // by address and return at the first step above.
        lookup = co_await ask(m_defaults, name, dns::typeA);
        store(key, *lookup);
    }
    if (lookup->addresses.empty())
        throw std::runtime_error("the default nameservers know no address of " + name);
    co_return lookup->addresses.front();
}

asio::awaitable<DnsLookup> Resolver::ask(const Group& group, const std::string& name, std::uint16_t type) const
{
    // Named, not temporaries of the co_await: GCC 12 destroys such temporaries twice.
    auto keep = shared_from_this();
    auto attempt = [this, name, type](const Server& server, dns::Clock::time_point deadline) -> asio::awaitable<DnsLookup> {
        const auto at = co_await serverAddress(server);
        const auto query = dns::buildQuery(randomId(), name, type);
        const auto reply = co_await dns::exchange(server.def, at, query, deadline);
        const auto message = dns::parse(reply);
        if (!message)
            throw std::runtime_error("a malformed answer");
        // "No such name" is a valid answer and may win the race. Other error codes throw, so that
        // another server of the group can still answer.
        if (message->rcode() != dns::noError && message->rcode() != dns::nxDomain)
            throw std::runtime_error(std::string(dns::rcodeName(message->rcode())));
        DnsLookup found;
        found.rcode = message->rcode();
        found.source = server.def.text;
        std::uint32_t ttl = maxTtl;
        for (const auto& record : message->answers) {
            // Skips what is not an address of the wanted type, such as the CNAME records leading
            // to it; their time to live is not counted either.
            if (record.type != type || record.klass != dns::classIN)
                continue;
            asio::ip::address a;
            if (type == dns::typeA) {
                asio::ip::address_v4::bytes_type b;
                std::copy_n(record.data.begin(), 4, b.begin());
                a = asio::ip::address_v4(b);
            } else {
                asio::ip::address_v6::bytes_type b;
                std::copy_n(record.data.begin(), 16, b.begin());
                a = asio::ip::address_v6(b);
            }
            if (std::find(found.addresses.begin(), found.addresses.end(), a) == found.addresses.end())
                found.addresses.push_back(a);
            ttl = std::min(ttl, record.ttl);
        }
        // Without addresses the zone's minimum applies up to 30 seconds: 10 gives 10, 3600 gives
        // 30, and 0 (no value) gives 30. With addresses the smallest record time counts, so 300
        // and 60 give 60, and 0 is raised to 1 because store() skips a time of 0.
        found.ttl = found.addresses.empty() ? std::min(negativeTtl, message->soaMinimum ? message->soaMinimum : negativeTtl)
                                            : std::max<std::uint32_t>(ttl, 1);
        co_return found;
    };
    co_return co_await firstAnswer<DnsLookup>(group, keep, attempt);
}

// Answers one name and type. The order matters: hosts, the IPv6 switch, the cache, then servers,
// where a matching policy goes before the proxy servers' group and that before the main one.
// Throws when no server answers.
asio::awaitable<DnsLookup> Resolver::lookup(const std::string& host, std::uint16_t type, Use use) const
{
    const std::string name = lowerCase(host);
    if (auto hosts = fromHosts(name, type))
        co_return *hosts;
    // Comes after the hosts, so an IPv6 address written there is still given when IPv6 is off.
    if (type == dns::typeAAAA && !m_options.settings.ipv6)
        co_return DnsLookup{dns::noError, {}, 10, "ipv6 off"};
    const Group* group = policyFor(name);
    const bool forProxy = use == Use::proxyServer && !m_proxyServers.empty() && !group;
    if (forProxy)
        group = &m_proxyServers;
    // Proxy server names may be asked of other servers, so their answers get their own keys. When
    // a policy matches, both uses ask the same group and share an entry.
    const std::string key = (forProxy ? "proxy/" : "") + std::string(dns::typeName(type)) + "/" + name;
    if (auto hit = cached(key)) {
        if (dnsDebugLog())
            Log::debug("DNS: " + name + " " + std::string(dns::typeName(type)) + " from the cache: " + describe(*hit));
        co_return *hit;
    }
    if (!group && m_main.empty()) {
        // No servers of our own: the system resolver, as with DNS off.
        NetSettings plain;
        plain.useHosts = false;
        plain.ipv6 = type == dns::typeAAAA;
        // These answers return without passing store(), so they are looked up again each time.
        DnsLookup out{dns::noError, {}, 0, "system"};
        try {
            const auto found = co_await resolveHost(name, plain);
            for (const auto& a : found) {
                if (a.is_v4() == (type == dns::typeA))
                    out.addresses.push_back(a);
            }
        } catch (const std::exception&) {
            out.rcode = dns::nxDomain;
        }
        co_return out;
    }
    DnsLookup result;
    if (group) {
        result = co_await ask(*group, name, type);
    } else if (m_fallback.empty()) {
        result = co_await ask(m_main, name, type);
    } else if (std::any_of(m_fallbackDomains.begin(), m_fallbackDomains.end(),
                   [&](const DomainPattern& p) { return p.matches(name); })) {
        // For these names the main servers are not asked at all.
        result = co_await ask(m_fallback, name, type);
    } else {
        // Both at once; the fallback's answer is taken when the first one is filtered or fails.
        auto executor = co_await asio::this_coro::executor;
        struct Pending {
            // Never runs out by itself; the cancel of the finished task is what ends a wait on it.
            explicit Pending(const asio::any_io_executor& e) : done(e, dns::Clock::time_point::max()) {}
            std::optional<DnsLookup> value;
            std::string error;
            bool finished = false;
            asio::steady_timer done;
        };
        auto fallback = std::make_shared<Pending>(executor);
        asio::co_spawn(
            executor,
            [this, fallback, name, type, keep = shared_from_this()]() -> asio::awaitable<void> {
                try {
                    fallback->value = co_await ask(m_fallback, name, type);
                } catch (const std::exception& e) {
                    fallback->error = e.what();
                }
                // Set before the cancel and tested before waiting: if the fallback is done before
                // anyone waits, the cancel wakes nobody and the flag alone tells.
                fallback->finished = true;
                fallback->done.cancel();
            },
            asio::detached);
        std::optional<DnsLookup> first;
        std::string firstError;
        try {
            first = co_await ask(m_main, name, type);
        } catch (const std::exception& e) {
            firstError = e.what();
        }
        // Taken without waiting for the fallback, whose answer is then dropped.
        if (first && !filtered(*first)) {
            result = std::move(*first);
        } else {
            while (!fallback->finished)
                co_await fallback->done.async_wait(asio::as_tuple(asio::use_awaitable));
            if (fallback->value) {
                if (first)
                    Log::info("DNS: " + name + " " + std::string(dns::typeName(type)) + ": the answer " + describe(*first) +
                              " is filtered; the fallback's answer is used");
                result = std::move(*fallback->value);
            } else if (first) {
                // The fallback failed, so the filtered answer is used after all rather than none.
                result = std::move(*first);
            } else {
                throw std::runtime_error(firstError + "; fallback: " + fallback->error);
            }
        }
    }
    if (dnsDebugLog())
        Log::debug("DNS: " + name + " " + std::string(dns::typeName(type)) + " from " + result.source + ": " + describe(result) +
               " (ttl " + std::to_string(result.ttl) + ")");
    // Stores the answer chosen after filtering, so a cache hit needs no second check and no
    // fallback.
    store(key, result);
    co_return result;
}

// Collects the addresses of a host for connecting. A returned list is never empty; having no
// address is an error that is logged and thrown.
asio::awaitable<std::vector<address>> Resolver::resolve(const std::string& host, Use use) const
{
    const std::string name = lowerCase(host);
    auto executor = co_await asio::this_coro::executor;
    std::vector<address> out;
    std::string error;
    auto take = [&](const DnsLookup& found) { out.insert(out.end(), found.addresses.begin(), found.addresses.end()); };
    if (!m_options.settings.ipv6) {
        try {
            take(co_await lookup(name, dns::typeA, use));
        } catch (const std::exception& e) {
            error = e.what();
        }
    } else {
        // Both types at once; IPv4 first in the result.
        auto six = std::make_shared<std::pair<std::optional<DnsLookup>, bool>>();
        auto signal = std::make_shared<asio::steady_timer>(executor, dns::Clock::time_point::max());
        asio::co_spawn(
            executor,
            [this, six, signal, name, use, keep = shared_from_this()]() -> asio::awaitable<void> {
                try {
                    six->first = co_await lookup(name, dns::typeAAAA, use);
                } catch (const std::exception&) {
                }
                six->second = true;
                signal->cancel();
            },
            asio::detached);
        try {
            take(co_await lookup(name, dns::typeA, use));
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Waits even when the A lookup has failed, since a host may have IPv6 addresses only.
        while (!six->second)
            co_await signal->async_wait(asio::as_tuple(asio::use_awaitable));
        if (six->first)
            take(*six->first);
    }
    if (out.empty()) {
        const std::string why = error.empty() ? "no address" : error;
        Log::warning("DNS: cannot resolve " + name + ": " + why);
        throw std::runtime_error("cannot resolve " + host + ": " + why);
    }
    co_return out;
}

// Passes a query on as bytes and returns the winning reply as bytes, so record types this code
// does not read go through untouched.
asio::awaitable<dns::Bytes> Resolver::askRaw(const Group& group, const dns::Bytes& query) const
{
    auto keep = shared_from_this();
    auto attempt = [this, query](const Server& server, dns::Clock::time_point deadline) -> asio::awaitable<dns::Bytes> {
        const auto at = co_await serverAddress(server);
        auto reply = co_await dns::exchange(server.def, at, query, deadline);
        const auto header = dns::peekHeader(reply);
        // The code is in the low four bits of the flags: 0x8183 gives 3, "no such name". A reply
        // too short for a header counts as a format error and loses the race.
        const int rcode = header ? header->second & 0xF : dns::formErr;
        if (rcode != dns::noError && rcode != dns::nxDomain)
            throw std::runtime_error(std::string(dns::rcodeName(rcode)));
        co_return reply;
    };
    co_return co_await firstAnswer<dns::Bytes>(group, keep, attempt);
}

// For queries other than address lookups: a matching policy or the main servers decide. Hosts,
// cache and fallback take no part, and there is no system resolver to turn to, so an empty group
// is an error.
asio::awaitable<dns::Bytes> Resolver::forward(const dns::Bytes& query, const std::string& name) const
{
    const Group* group = policyFor(name);
    if (!group)
        group = &m_main;
    if (group->empty())
        throw std::runtime_error("no name server to ask");
    co_return co_await askRaw(*group, query);
}

} // namespace tarnvik
