/*
 * Runs the two refresh loops. start() arms a timer for each; a timer that fires clears its id,
 * does its work and is armed again, unless cancel() has cleared m_active meanwhile. Work that may
 * finish after the object is destroyed holds a weak reference to m_alive and checks it before
 * touching the object.
 */
#include "shell/RefreshTimers.h"

#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "shell/ShellController.h"

#include <exception>

namespace orv {

RefreshTimers::RefreshTimers(ShellController& controller, AfterNextFrame afterNextFrame, TimerSource& timers)
    : m_controller(controller), m_afterNextFrame(std::move(afterNextFrame)), m_timers(timers)
{
}

RefreshTimers::~RefreshTimers()
{
    *m_alive = false;
    cancel();
}

void RefreshTimers::start()
{
    m_active = true;
    armGroups();
    armProfiles();
}

void RefreshTimers::cancel()
{
    m_active = false;
    if (m_groupTimer)
        timers().cancel(*m_groupTimer);
    if (m_profilesTimer)
        timers().cancel(*m_profilesTimer);
    m_groupTimer.reset();
    m_profilesTimer.reset();
}

void RefreshTimers::armGroups()
{
    // A timer already armed is kept, so a second start() does not double the loop.
    if (!m_active || m_groupTimer)
        return;
    m_groupTimer = timers().start(kGroupInterval, [this] {
        m_groupTimer.reset();
        std::weak_ptr<bool> alive = m_alive;
        auto run = [this, alive] {
            if (alive.expired() || !m_active)
                return;
            m_controller.updateGroupsDebounce();
            armGroups();
        };
        // If the frame comes 5 s after the timer fires, the next firing falls 25 s after this one.
        if (m_afterNextFrame)
            m_afterNextFrame(run);
        else
            run();
    });
}

void RefreshTimers::armProfiles()
{
    if (!m_active || m_profilesTimer)
        return;
    m_profilesTimer = timers().start(kProfilesInterval, [this] {
        m_profilesTimer.reset();
        runProfiles();
    });
}

void RefreshTimers::runProfiles()
{
    std::weak_ptr<bool> alive = m_alive;
    // The lambda captures nothing because it is gone once runProfiles() returns, while the
    // coroutine may still be waiting.
    auto task = [](RefreshTimers* self, const std::weak_ptr<bool>& guardRef) -> QCoro::Task<> {
        const std::weak_ptr<bool> guard = guardRef; // copied before the first suspension
        try {
            QCoro::Task<> updating = self->m_controller.autoUpdateProfiles();
            co_await updating;
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("autoUpdateProfiles failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            commonPrint().log(QStringLiteral("autoUpdateProfiles failed"));
        }
        // Reached after a failure too, so one failed update does not end the loop.
        if (!guard.expired())
            self->armProfiles();
    };
    detach(task(this, alive));
}

} // namespace orv
