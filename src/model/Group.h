#pragma once

// Proxy groups and their members as the core reports them.

#include "model/Enums.h"
#include "model/Record.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>

namespace orv {

struct Proxy {
    QString name;
    QString type; // the core's proxy kind, kept as it reports it
    std::optional<QString> now;

    bool operator==(const Proxy&) const = default;
};
ORV_RECORD(Proxy, name, type, now)
ORV_RECORD_SPEC(Proxy, KeyCase::field, {.field = "name", .required = true}, {.field = "type", .required = true})

// A group's members. Each proxy is held once for every group that lists it, and groups that list
// the same members share one list: a profile of a thousand proxies in hundreds of groups that each
// take them all holds a thousand proxies, not hundreds of thousands of copies.
class ProxyList {
public:
    using Item = std::shared_ptr<const Proxy>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Proxy;
        using difference_type = std::ptrdiff_t;
        using pointer = const Proxy*;
        using reference = const Proxy&;
        const_iterator() = default;
        explicit const_iterator(QList<Item>::const_iterator at) : m_at(at) {}
        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_at;
            return was;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        QList<Item>::const_iterator m_at;
    };

    ProxyList() = default;
    ProxyList(std::initializer_list<Proxy> proxies);
    // Each proxy held anew (tests and small lists).
    ProxyList(const QList<Proxy>& proxies); // NOLINT(google-explicit-constructor): a list of proxies is one
    explicit ProxyList(QList<Item> items) : m_items(std::move(items)) {}

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const Proxy& at(qsizetype i) const { return *m_items.at(i); }
    const Proxy& operator[](qsizetype i) const { return at(i); }
    const_iterator begin() const { return const_iterator(m_items.cbegin()); }
    const_iterator end() const { return const_iterator(m_items.cend()); }
    void reserve(qsizetype n) { m_items.reserve(n); }
    void append(const Proxy& proxy) { m_items.append(std::make_shared<const Proxy>(proxy)); }
    void append(Item item) { m_items.append(std::move(item)); }
    const QList<Item>& items() const { return m_items; }
    // A copy of every member, for the views of one group.
    QList<Proxy> toList() const;

    // By value, member by member.
    bool operator==(const ProxyList& other) const;

private:
    QList<Item> m_items;
};

struct Group {
    GroupType type = GroupType::Selector;
    ProxyList all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    // The name shown as the group's selection, given the user's stored choice (empty for none):
    // for the kinds the core picks by testing its pick wins, for the others the user's choice.
    QString getCurrentSelectedName(const QString& proposedName) const;

    bool operator==(const Group&) const = default;
};
// The members' JSON form and text form are those of a list of Proxy records.
void orvReadValue(const ProxyList*, const Json& value, ProxyList& out);
Json orvWriteValue(const ProxyList*, const ProxyList& value);
QString orvText(const ProxyList*, const ProxyList& value);
std::size_t orvHash(const ProxyList*, const ProxyList& value);
ORV_RECORD(Group, type, all, now, hidden, testUrl, icon, name)
ORV_RECORD_SPEC(Group, KeyCase::field, {.field = "type", .required = true}, {.field = "name", .required = true})

namespace GroupsExt {
// The first group with exactly this name.
std::optional<Group> getGroup(const QList<Group>& groups, const QString& groupName);
} // namespace GroupsExt

} // namespace orv
