#pragma once

// The two long-period timers of the application: the proxy-group refresh every 20 seconds and
// the profile auto-update every 20 minutes. Both are one-shot and armed again after their run,
// so a slow run delays the next one instead of overlapping it. The group refresh waits for the
// next drawn frame first, so it pauses while the window draws nothing.

#include "model/TimerSource.h"

#include <functional>
#include <memory>
#include <optional>

namespace orv {

class ShellController;

class RefreshTimers {
public:
    static constexpr Millis kGroupInterval{20'000};
    static constexpr Millis kProfilesInterval{20 * 60'000};

    // Calls its argument once after the next frame has been drawn.
    using AfterNextFrame = std::function<void(std::function<void()>)>;

    RefreshTimers(ShellController& controller, AfterNextFrame afterNextFrame, TimerSource& timers);
    ~RefreshTimers();
    RefreshTimers(const RefreshTimers&) = delete;
    RefreshTimers& operator=(const RefreshTimers&) = delete;

    void start();
    // Cancels both pending timers; a run in progress is not armed again.
    void cancel();

    bool groupTimerPending() const { return m_groupTimer.has_value(); }
    bool profilesTimerPending() const { return m_profilesTimer.has_value(); }

private:
    TimerSource& timers() const { return m_timers; }
    void armGroups();
    void armProfiles();
    void runProfiles();

    ShellController& m_controller;
    AfterNextFrame m_afterNextFrame;
    TimerSource& m_timers;
    std::optional<TimerSource::Id> m_groupTimer;
    std::optional<TimerSource::Id> m_profilesTimer;
    bool m_active = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orv
