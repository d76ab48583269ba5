/*
 * Holds back a window's frames by filtering out its update requests, under the control of a
 * delayed pause and an immediate resume. The pause goes through the shared debouncer, while the
 * paused flag makes repeated pauses or resumes do nothing.
 */
#include "widgets/Render.h"

#include "model/CommonPrint.h"

#include <QEvent>
#include <QWindow>

namespace orv {

using namespace Qt::StringLiterals;

WindowFrameGate::WindowFrameGate(QWindow* window) : m_window(window)
{
    if (window)
        window->installEventFilter(this);
}

void WindowFrameGate::stopFrames() { m_stopped = true; }
void WindowFrameGate::restoreFrames() { m_stopped = false; }

void WindowFrameGate::scheduleFrame()
{
    if (m_window)
        m_window->requestUpdate();
}

bool WindowFrameGate::eventFilter(QObject* watched, QEvent* event)
{
    if (m_stopped && event->type() == QEvent::UpdateRequest)
        return true;
    return QObject::eventFilter(watched, event);
}

Render::~Render()
{
    // The pending callback captures this object, so it must not fire after destruction.
    m_debouncer.cancel(DebounceTag::renderPause);
}

void Render::pause()
{
    m_debouncer.call(DebounceTag::renderPause, [this] { doPause(); }, kPauseDelay);
}

void Render::resume()
{
    m_debouncer.cancel(DebounceTag::renderPause);
    doResume();
}

void Render::active()
{
    // Cancels any pending pause before starting a new delay: calls at 0 and 3 seconds pause at 8.
    resume();
    pause();
}

void Render::doPause()
{
    if (m_paused)
        return;
    m_paused = true;
    m_gate.stopFrames();
    commonPrint().log(u"pause"_s);
}

void Render::doResume()
{
    if (!m_paused)
        return;
    m_paused = false;
    m_gate.restoreFrames();
    // Requests swallowed while stopped are lost, so a new one is needed.
    m_gate.scheduleFrame();
    commonPrint().log(u"resume"_s);
}

} // namespace orv
