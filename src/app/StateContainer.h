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
// changes and notifies only when the result is unequal to the previous one. One change of a
// container reaches every selector downstream once, after all the inputs it reads have settled.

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

class SelectorBase;

// The signal half (Qt's signals cannot live in templates), and the selectors computed from it.
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Observable() override;

    // How far this value lies from the containers: 0 for a container, one more than its
    // deepest input for a selector.
    virtual int propagationRank() const { return 0; }

signals:
    void changed();

protected:
    // Marks every selector computed from this value as out of date, then tells the watchers;
    // the selectors settle once all watchers of this change have been told.
    void notifyChanged();

private:
    friend class SelectorBase;
    std::vector<SelectorBase*> m_dependents;
};

// What every selector shares: its inputs, its place in the order of recomputation and the
// queue of selectors waiting to be recomputed. A change marks every selector downstream as out
// of date at once; they are then recomputed lowest rank first, so a selector only ever reads
// inputs that are already settled and never publishes a value made of an old and a new input.
// Reading an out-of-date selector recomputes it on the spot, for the same reason.
class SelectorBase : public Observable {
    Q_OBJECT
public:
    int propagationRank() const override { return m_rank; }

    // Holds the recomputation back while a change runs through its watchers; the outermost
    // one settles everything that is out of date when it ends.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

protected:
    SelectorBase(const std::vector<Observable*>& inputs, QObject* parent);
    ~SelectorBase() override;

    bool isStale() const { return m_stale; }
    void clearStale() { m_stale = false; }
    // Whether a value was computed (an uncomputed selector is computed when first read).
    virtual bool isComputed() const = 0;
    // Brings the value up to date; true when it differs from the one last published.
    virtual bool settle() = 0;

private:
    friend class Observable;
    static void markStale(Observable& source);
    static void flush();
    void forgetInput(Observable* input);

    std::vector<Observable*> m_inputs;
    int m_rank = 1;
    quint64 m_order = 0;
    bool m_stale = false;
    bool m_queued = false;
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
        notifyChanged();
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
class Selector : public SelectorBase {
public:
    using Compute = std::function<T()>;

    // `inputs` are the containers and selectors whose changes make it recompute.
    Selector(Compute compute, std::vector<Observable*> inputs, QObject* parent = nullptr)
        : SelectorBase(inputs, parent), m_compute(std::move(compute))
    {
    }

    // Computed on first use; up to date with its inputs whenever it is read.
    const T& value()
    {
        if (!m_value)
            m_value = m_compute();
        else if (isStale())
            refresh();
        return *m_value;
    }

    // Recomputes now and tells the watchers when the result differs.
    void recompute()
    {
        if (!m_value)
            return; // nobody has read it yet: it is computed when first read
        refresh();
        if (std::exchange(m_unpublished, false))
            emit changed();
    }

protected:
    bool isComputed() const override { return m_value.has_value(); }

    bool settle() override
    {
        if (isStale())
            refresh();
        return std::exchange(m_unpublished, false);
    }

private:
    void refresh()
    {
        clearStale();
        T next = m_compute();
        if (next == *m_value)
            return;
        m_value = std::move(next);
        m_unpublished = true;
    }

    Compute m_compute;
    std::optional<T> m_value;
    bool m_unpublished = false; // recomputed to a new value that nobody has been told of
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
