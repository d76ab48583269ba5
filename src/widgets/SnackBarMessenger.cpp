/*
 * Runs the snack bar queue as a small state machine that the view helps to drive. show() fills
 * m_current or queues behind it, barShown() starts the timer, and the timer, hideCurrent() or
 * clear() sets m_leaving. The view then reports barHidden(), which brings up the next message;
 * without that call the queue stays on the current one.
 */
#include "widgets/SnackBarMessenger.h"

#include <QQmlEngine>

#include <type_traits>

namespace orv {

SnackBarMessenger::SnackBarMessenger(TimerSource& timers, QObject* parent) : QObject(parent), m_timers(timers) {}

SnackBarMessenger::~SnackBarMessenger()
{
    // The timer's callback captures this, so it must not stay pending after destruction.
    cancelTimer();
}

SnackBarMessenger* SnackBarMessenger::instance()
{
    static auto* const eventLoop = new QtTimerSource; // lives as long as the process, as the messenger
    static auto* messenger = new SnackBarMessenger(*eventLoop);
    return messenger;
}

SnackBarMessenger* SnackBarMessenger::create(QQmlEngine*, QJSEngine*)
{
    static_assert(!std::is_default_constructible_v<SnackBarMessenger>);
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void SnackBarMessenger::show(const QString& text, Tone tone, Millis duration)
{
    if (text.isEmpty())
        return;
    const Message message{text, tone, duration.count() > 0 ? duration : kDefaultDuration};
    // A bar that is already leaving does not count as a duplicate: the same message asked for
    // again is queued and enters anew.
    if ((m_current && *m_current == message && !m_leaving) || (!m_waiting.isEmpty() && m_waiting.last() == message))
        return;
    if (!m_current) {
        m_current = message;
        ++m_serial;
        emit currentChanged();
        return;
    }
    if (m_waiting.size() >= kMaxWaiting)
        m_waiting.removeFirst();
    m_waiting.append(message);
    emit waitingCountChanged();
}

void SnackBarMessenger::showMessage(const QString& text, int tone, int durationMs)
{
    const Tone t = tone >= Plain && tone <= Red ? Tone(tone) : Plain;
    show(text, t, Millis(durationMs));
}

void SnackBarMessenger::barShown()
{
    if (!m_current || m_timing || m_leaving)
        return;
    m_timing = true;
    m_timer = timers().start(m_current->duration, [this] {
        // The fired id is forgotten first, so startLeaving() does not cancel a timer that has
        // already run.
        m_timer.reset();
        startLeaving();
    });
}

void SnackBarMessenger::startLeaving()
{
    if (!m_current || m_leaving)
        return;
    cancelTimer();
    m_leaving = true;
    emit leavingChanged();
}

void SnackBarMessenger::barHidden()
{
    if (!m_current)
        return;
    showNext();
}

void SnackBarMessenger::hideCurrent()
{
    startLeaving();
}

void SnackBarMessenger::clear()
{
    // Emptied before the bar leaves, so the barHidden() that follows finds nothing to show.
    if (!m_waiting.isEmpty()) {
        m_waiting.clear();
        emit waitingCountChanged();
    }
    startLeaving();
}

void SnackBarMessenger::showNext()
{
    cancelTimer();
    m_timing = false;
    // Remembered so that leavingChanged goes out after the new state is complete, and its handlers
    // do not see the old message.
    const bool wasLeaving = m_leaving;
    m_leaving = false;
    if (m_waiting.isEmpty()) {
        m_current.reset();
    } else {
        m_current = m_waiting.takeFirst();
        ++m_serial;
        emit waitingCountChanged();
    }
    if (wasLeaving)
        emit leavingChanged();
    emit currentChanged();
}

void SnackBarMessenger::cancelTimer()
{
    if (m_timer) {
        timers().cancel(*m_timer);
        m_timer.reset();
    }
}

QColor SnackBarMessenger::toneColor(int tone)
{
    switch (tone) {
    case Success:
        return QColor::fromRgba(kSuccessColor);
    case Red:
        return QColor::fromRgba(kRedColor);
    default:
        return {};
    }
}

} // namespace orv
