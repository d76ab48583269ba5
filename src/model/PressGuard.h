#pragma once

// Refuses a press within a window of the last one it let through: a second tap on a button that
// starts a request, a refresh tapped again at once. The clock is milliseconds since the epoch;
// tests hand in their own.

#include <QDateTime>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace orv {

class PressGuard {
public:
    static constexpr qint64 kDefaultWindowMs = 2000;

    explicit PressGuard(qint64 windowMs = kDefaultWindowMs, std::function<qint64()> nowMs = {})
        : m_window(windowMs), m_now(std::move(nowMs))
    {
    }
    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }

    // True, and the time is kept, unless the last press let through was less than the window ago.
    bool pass()
    {
        const qint64 t = now();
        if (m_last && t - *m_last < m_window)
            return false;
        m_last = t;
        return true;
    }
    qint64 now() const { return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch(); }

private:
    qint64 m_window;
    std::function<qint64()> m_now;
    std::optional<qint64> m_last;
};

} // namespace orv
