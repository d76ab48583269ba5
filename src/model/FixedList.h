#pragma once

// Bounded collections: the live views keep at most so many log lines, requests and samples.

#include <QHash>
#include <QList>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orv {

// A list with a fixed capacity that drops its oldest element when a new one arrives at capacity.
// It behaves like a reference: copies of one FixedList are the same list and compare equal;
// copyWith() gives a new FixedList (unequal, so watchers see a change) over the same elements.
template <class T>
class FixedList {
public:
    explicit FixedList(qsizetype maxLength, std::optional<QList<T>> list = std::nullopt)
        : m_maxLength(maxLength), m_list(std::make_shared<QList<T>>(list ? std::move(*list) : QList<T>{})),
          m_identity(std::make_shared<char>())
    {
        // A longer starting list keeps its newest elements.
        if (m_list->size() > m_maxLength)
            m_list->remove(0, m_list->size() - m_maxLength);
    }

    void add(T value)
    {
        if (m_list->size() >= m_maxLength && !m_list->isEmpty())
            m_list->removeFirst();
        m_list->append(std::move(value));
    }
    void clear() { m_list->clear(); }
    FixedList copyWith() const
    {
        FixedList next(*this);
        next.m_identity = std::make_shared<char>();
        return next;
    }

    // A copy of the elements, oldest first; later changes do not show in it.
    QList<T> list() const { return *m_list; }
    const T& operator[](qsizetype index) const
    {
        if (index < 0 || index >= m_list->size())
            throw std::out_of_range("FixedList index out of range");
        return (*m_list)[index];
    }
    qsizetype size() const { return m_list->size(); }
    bool isEmpty() const { return m_list->isEmpty(); }
    qsizetype maxLength() const { return m_maxLength; }

    friend bool operator==(const FixedList& a, const FixedList& b) { return a.m_identity == b.m_identity; }

private:
    qsizetype m_maxLength;
    std::shared_ptr<QList<T>> m_list;
    std::shared_ptr<char> m_identity;
};

// A map of at most 1000 entries that evicts the entry put earliest.
template <class K, class V>
class FixedMap {
public:
    static constexpr qsizetype kCapacity = 1000;

    void put(const K& key, const V& value)
    {
        if (auto it = m_map.find(key); it != m_map.end()) {
            // Already queued: replace the value, keep its place.
            it.value() = value;
            return;
        }
        if (m_map.size() >= kCapacity) {
            m_map.remove(m_queue.front());
            m_queue.pop_front();
        }
        m_map.insert(key, value);
        m_queue.push_back(key);
    }
    std::optional<V> get(const K& key) const
    {
        auto it = m_map.constFind(key);
        if (it == m_map.cend())
            return std::nullopt;
        return it.value();
    }
    void clear()
    {
        m_map.clear();
        m_queue.clear();
    }
    qsizetype size() const { return m_map.size(); }
    // The entries in insertion order.
    QList<std::pair<K, V>> map() const
    {
        QList<std::pair<K, V>> out;
        out.reserve(qsizetype(m_queue.size()));
        for (const auto& key : m_queue)
            out.append({key, m_map.value(key)});
        return out;
    }

private:
    QHash<K, V> m_map;
    std::deque<K> m_queue;
};

// Cuts a list into chunks of 100 (the last may be shorter), order kept.
template <class T>
QList<QList<T>> batch(const QList<T>& list, qsizetype size = 100)
{
    QList<QList<T>> chunks;
    for (qsizetype i = 0; i < list.size(); i += size)
        chunks.append(list.mid(i, size));
    return chunks;
}

} // namespace orv
