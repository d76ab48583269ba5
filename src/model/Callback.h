#pragma once

// A callback held by a record (a validator, a menu action). Records compare by value, so a
// callback compares by identity: copies of one callback are equal, two callbacks made
// separately are not, whatever they do.

#include <QString>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orv {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
public:
    Callback() = default;
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, F&, Args...>)
    Callback(F f) // NOLINT(google-explicit-constructor): a lambda stands for its callback
        : m_fn(std::make_shared<const std::function<R(Args...)>>(std::move(f)))
    {
    }

    R operator()(Args... args) const { return (*m_fn)(std::forward<Args>(args)...); }
    explicit operator bool() const { return m_fn && *m_fn; }

    friend bool operator==(const Callback& a, const Callback& b) { return a.m_fn == b.m_fn; }

    friend QString orvText(const Callback*, const Callback& c)
    {
        return c ? QStringLiteral("Closure") : QStringLiteral("null");
    }
    friend std::size_t orvHash(const Callback*, const Callback& c) { return std::hash<const void*>{}(c.m_fn.get()); }

private:
    std::shared_ptr<const std::function<R(Args...)>> m_fn;
};

} // namespace orv
