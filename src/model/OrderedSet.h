#pragma once

#include <QList>

#include <algorithm>
#include <initializer_list>

namespace orv {

// A small set that keeps its elements in insertion order (it is written as a list in that
// order); equal when it holds the same elements, whatever their order. Adding an element that
// is already present changes nothing.
template <class T>
class OrderedSet {
public:
    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> items)
    {
        for (const auto& item : items)
            insert(item);
    }

    bool insert(const T& item)
    {
        if (contains(item))
            return false;
        m_items.append(item);
        return true;
    }
    bool remove(const T& item) { return m_items.removeOne(item); }
    bool contains(const T& item) const { return m_items.contains(item); }

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }
    const QList<T>& values() const { return m_items; }

    friend bool operator==(const OrderedSet& a, const OrderedSet& b)
    {
        return a.size() == b.size()
            && std::all_of(a.begin(), a.end(), [&](const T& item) { return b.contains(item); });
    }

private:
    QList<T> m_items;
};

} // namespace orv
