#pragma once

// Stops the interface from producing frames a few seconds after the window goes away and starts
// it again at once when it comes back; the proxy, timers and state go on meanwhile.

#include "model/Timing.h"

#include <QObject>
#include <QPointer>

class QWindow;

namespace orv {

// What Render switches: the engine's frame delivery.
class FrameGate {
public:
    virtual ~FrameGate() = default;
    virtual void stopFrames() = 0;
    virtual void restoreFrames() = 0;
    virtual void scheduleFrame() = 0;
};

// Frames of one window: while stopped its update requests are swallowed.
class WindowFrameGate final : public QObject, public FrameGate {
public:
    explicit WindowFrameGate(QWindow* window);
    void stopFrames() override;
    void restoreFrames() override;
    void scheduleFrame() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    bool m_stopped = false;
};

class Render {
public:
    static constexpr Millis kPauseDelay{5000};

    // The gate and debouncer must outlive the instance.
    Render(FrameGate& gate, Debouncer& debouncer) : m_gate(gate), m_debouncer(debouncer) {}
    ~Render();
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    void pause();
    void resume();
    void active();
    bool isPaused() const { return m_paused; }

private:
    void doPause();
    void doResume();

    FrameGate& m_gate;
    Debouncer& m_debouncer;
    bool m_paused = false;
};

} // namespace orv
