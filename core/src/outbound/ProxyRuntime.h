#pragma once

#include "config/ConfigOverrides.h"
#include "config/ProfileParser.h"
#include "config/ProviderStatus.h"
#include "outbound/Outbound.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik {

struct SubscriptionInfo {
    std::int64_t upload = 0;
    std::int64_t download = 0;
    std::int64_t total = 0;
    std::int64_t expire = 0;
};

// A proxy provider of the loaded profile with the proxies read of it.
struct ProxyProviderState : ProviderStatus {
    std::vector<ProxyRecord> proxies;
    std::optional<SubscriptionInfo> subscriptionInfo;
};

// A group's members: places in the runtime's one list of names (proxies, built-in targets and
// groups), read as the names themselves. Groups that take every proxy hold four bytes a member.
class MemberList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        const_iterator() = default;
        const_iterator(const std::vector<std::string>* names, std::vector<std::uint32_t>::const_iterator at)
            : m_names(names), m_at(at)
        {
        }
        reference operator*() const { return (*m_names)[*m_at]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return (*m_names)[m_at[n]]; }
        const_iterator& operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { auto old = *this; ++m_at; return old; }
        const_iterator& operator--() { --m_at; return *this; }
        const_iterator operator--(int) { auto old = *this; --m_at; return old; }
        const_iterator& operator+=(difference_type n) { m_at += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_at -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_at <=> b.m_at; }

    private:
        const std::vector<std::string>* m_names = nullptr;
        std::vector<std::uint32_t>::const_iterator m_at;
    };

    MemberList() = default;
    explicit MemberList(const std::vector<std::string>* names) : m_names(names) { }

    const_iterator begin() const { return { m_names, m_ids.begin() }; }
    const_iterator end() const { return { m_names, m_ids.end() }; }
    std::size_t size() const { return m_ids.size(); }
    bool empty() const { return m_ids.empty(); }
    const std::string& operator[](std::size_t i) const { return (*m_names)[m_ids[i]]; }
    const std::string& front() const { return (*m_names)[m_ids.front()]; }
    void push_back(std::uint32_t id) { m_ids.push_back(id); }

private:
    const std::vector<std::string>* m_names = nullptr;
    std::vector<std::uint32_t> m_ids;
};

// The proxies and groups of the applied profile with their current choices.
class ProxyRuntime {
public:
    struct Group {
        GroupRecord def; // without its own member lists: members holds them
        MemberList members;
        std::string selected; // selectors only
        std::string computed; // url-test and fallback
        mutable std::size_t next = 0; // load-balance round-robin
    };

    // How a connection leaves: the hops to dial and the names it passes, nearest the
    // destination first, the name asked for last.
    struct Route {
        Hops hops;
        std::vector<std::string> chains;
    };

    // GLOBAL holding DIRECT: what the core runs before any profile is applied.
    static std::unique_ptr<ProxyRuntime> empty(const ClientConfig& config, const ExtendedParams& params);

    // The profile must have passed checkReferences. Choices come from the previous
    // runtime (patches) and then from the selection map.
    static std::unique_ptr<ProxyRuntime> build(const Profile& profile, const std::vector<ProxyProviderState>& providers,
                                               const ClientConfig& config, const ExtendedParams& params,
                                               const ProxyRuntime* previous);

    nlohmann::ordered_json proxiesJson() const;

    // "" when done, else the reason.
    std::string changeProxy(const std::string& group, const std::string& proxy);

    // The outbound a name stands for at the end of its chain of current choices.
    Outbound* resolve(const std::string& name) const;
    // hashKey spreads connections over load-balance groups (the destination's name).
    std::optional<Route> route(const std::string& name, const std::string& hashKey) const;
    boost::asio::awaitable<std::optional<int>> testDelay(const std::string& name, std::string url,
                                                         std::chrono::milliseconds timeout) const;
    const NetSettingsPtr& net() const { return m_net; }
    bool knows(const std::string& name) const;
    // Why the proxy of this name can never connect; nullptr for groups and usable proxies.
    const std::string* unusable(const std::string& name) const;
    // The proxies that can never connect, counted by kind and reason, in one line; "" when
    // every proxy can.
    std::string unusableSummary() const;
    // The keys of proxies the core reads past (dialer-proxy, …), counted in one line; "" when none.
    const std::string& ignoredKeysSummary() const { return m_ignoredKeys; }

    void recordDelay(const std::string& name, std::optional<int> delay);
    std::vector<const Group*> checkedGroups() const;
    std::string testUrlFor(const Group& group) const;

    const ClientConfig& config() const { return m_config; }
    const ExtendedParams& params() const { return m_params; }
    const std::string& profileId() const { return m_profileId; }
    void setProfileId(std::string id) { m_profileId = std::move(id); }
    // Choices and delays of the runtime this one replaces (which must not change meanwhile):
    // build() may run elsewhere, this runs where the old one is used.
    void carryOver(const ProxyRuntime* previous) { finish(previous); }

private:
    ProxyRuntime() = default;
    void addBuiltins();
    void finish(const ProxyRuntime* previous);
    std::string currentOf(const Group& group) const;
    void recompute(Group& group);
    bool routeInto(const std::string& name, const std::string& hashKey, Route& route, std::size_t depth) const;
    std::optional<int> knownDelay(const std::string& name) const;

    ClientConfig m_config;
    ExtendedParams m_params;
    std::string m_profileId;
    std::vector<std::string> m_proxyOrder;
    // Every name a group may hold: the proxies, the built-in targets, the groups. Members are
    // places in it.
    std::vector<std::string> m_names;
    std::string m_ignoredKeys;
    std::map<std::string, std::unique_ptr<Outbound>> m_outbounds;
    std::map<std::string, std::string> m_proxyTypes;
    std::vector<Group> m_groups; // GLOBAL first
    std::map<std::string, std::optional<int>> m_delays;
    NetSettingsPtr m_net;
    // Connections take routes on the I/O threads while the control thread changes choices and
    // records delays: both hold this. Readers on the control thread need not.
    mutable std::mutex m_choices;
};

} // namespace tarnvik
