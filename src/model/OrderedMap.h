#pragma once

#include <QList>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

namespace orv {

// A small map that keeps its entries in insertion order (stored files and the core care about
// the order); equal when it holds the same key-value pairs, whatever their order.
template <class K, class V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto& e : entries)
            insert(e.first, e.second);
    }

    // Replaces the value of a present key in place; a new key goes last.
    void insert(const K& key, const V& value)
    {
        if (auto* v = find(key))
            *v = value;
        else
            m_entries.append({key, value});
    }
    bool remove(const K& key)
    {
        return m_entries.removeIf([&](const Entry& e) { return e.first == key; }) > 0;
    }

    const V* find(const K& key) const
    {
        auto it = std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const Entry& e) { return e.first == key; });
        return it == m_entries.cend() ? nullptr : &it->second;
    }
    V* find(const K& key)
    {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == key; });
        return it == m_entries.end() ? nullptr : &it->second;
    }
    std::optional<V> value(const K& key) const
    {
        if (const auto* v = find(key))
            return *v;
        return std::nullopt;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }
    const QList<Entry>& entries() const { return m_entries; }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b)
    {
        if (a.size() != b.size())
            return false;
        return std::all_of(a.begin(), a.end(), [&](const Entry& e) {
            const auto* v = b.find(e.first);
            return v && *v == e.second;
        });
    }

private:
    QList<Entry> m_entries;
};

} // namespace orv
