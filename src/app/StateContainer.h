#pragma once

// The reactive machinery every state container and derived selector shares.
//
// A StateContainer mirrors one field of a record owned elsewhere (the global state's AppState or
// Config): it reads the field when it is created and writes every notified change back before
// its watchers run, so the owner always holds what the containers show. Change detection follows
// the platform rule: flags, numbers, enumerations and texts compare by value; any other value
// (records, lists, maps, bounded lists) is a change unless it is the very object the container
// holds — a set of a new copy always notifies, even when its content is equal.
//
// A Selector derives a value from containers and other selectors; it recomputes when an input
// changes and notifies only when the result is unequal to the previous one.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orv {

// The signal half (Qt's signals cannot live in templates).
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

namespace detail {
template <class T>
struct ComparedByValue
    : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, QString>> {};
template <class T>
struct ComparedByValue<std::optional<T>> : ComparedByValue<T> {};
} // namespace detail

template <class T>
class StateContainer : public Observable {
public:
    using Read = std::function<T()>;
    using WriteBack = std::function<void(const T&)>;

    StateContainer(QString name, Read read, WriteBack writeBack, QObject* parent = nullptr)
        : Observable(parent), m_name(std::move(name)), m_writeBack(std::move(writeBack)), m_state(read())
    {
    }

    const QString& name() const { return m_name; }
    const T& state() const { return m_state; }

    // Returns whether watchers were told.
    bool setState(const T& value)
    {
        if (&value == &m_state)
            return false; // the very object: nothing changed that anyone could see
        if constexpr (detail::ComparedByValue<T>::value) {
            if (value == m_state)
                return false;
        }
        m_state = value;
        if (m_writeBack)
            m_writeBack(m_state);
        emit changed();
        return true;
    }
    template <class F>
    bool updateState(F&& update)
    {
        return setState(T(std::forward<F>(update)(std::as_const(m_state))));
    }

protected:
    // For containers whose setter writes back unconditionally.
    void writeBack() const
    {
        if (m_writeBack)
            m_writeBack(m_state);
    }

private:
    QString m_name;
    WriteBack m_writeBack;
    T m_state;
};

template <class T>
class Selector : public Observable {
public:
    using Compute = std::function<T()>;

    // `inputs` are the containers and selectors whose changes make it recompute.
    Selector(Compute compute, std::vector<Observable*> inputs, QObject* parent = nullptr)
        : Observable(parent), m_compute(std::move(compute))
    {
        for (Observable* input : inputs)
            QObject::connect(input, &Observable::changed, this, [this] { recompute(); });
    }

    // Computed on first use.
    const T& value()
    {
        if (!m_value)
            m_value = m_compute();
        return *m_value;
    }

    void recompute()
    {
        if (!m_value)
            return; // nobody has read it yet: it is computed when first read
        T next = m_compute();
        if (next == *m_value)
            return;
        m_value = std::move(next);
        emit changed();
    }

private:
    Compute m_compute;
    std::optional<T> m_value;
};

// A selector with arguments: each distinct argument is its own member with its own cache.
template <class Key, class T>
class SelectorFamily {
public:
    using Make = std::function<std::unique_ptr<Selector<T>>(const Key&)>;
    explicit SelectorFamily(Make make) : m_make(std::move(make)) {}

    Selector<T>& operator()(const Key& key)
    {
        auto it = m_members.find(key);
        if (it == m_members.end())
            it = m_members.emplace(key, m_make(key)).first;
        return *it->second;
    }
    void clear() { m_members.clear(); }

private:
    Make m_make;
    std::map<Key, std::unique_ptr<Selector<T>>> m_members;
};

} // namespace orv
