#include "app/controller/ExitSequence.h"

#include "app/GlobalState.h"
#include "app/controller/ControllerSupport.h"
#include "app/controller/CoreSync.h"

#include "bridge/SystemProxy.h"

#include "model/CommonPrint.h"
#include "model/Detach.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

QCoro::Task<> destroyLink(CoreControl* core)
{
    auto task = core->destroyService();
    co_await task;
}

QCoro::Task<> stopSystemProxy(systemproxy::ProxyPlatform* proxy)
{
    auto task = proxy->stopProxy();
    co_await task;
}

} // namespace

ExitSequence::ExitSequence(StateProviders& providers, CoreSync& coreSync, ExitSequenceDeps deps)
    : m_providers(providers), m_coreSync(coreSync), m_deps(std::move(deps))
{
}

TimerSource& ExitSequence::timers() const
{
    return requiredTimers(m_deps.timers);
}

Millis ExitTimeouts::watchdogFor(int steps) const
{
    // A moment beyond the last limit for the process to end by itself.
    const Millis all = step * steps + systemProxy + Millis(5'000);
    return std::max(watchdog, all);
}

QCoro::Task<> ExitSequence::guardedStep(const std::function<QCoro::Task<>()>& stepRef, const Completer<bool>& doneRef)
{
    const std::function<QCoro::Task<>()> step = stepRef;
    const Completer<bool> done = doneRef;
    std::exception_ptr failure;
    try {
        QCoro::Task<> task = step();
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        commonPrint().log(u"exit step failed: "_s + GlobalState::errorText(failure));
    done.complete(!failure);
}

QCoro::Task<bool> ExitSequence::runExitStep(const QString& nameRef, const std::function<QCoro::Task<>()>& stepRef,
                                            std::optional<Millis> stepLimit)
{
    const QString name = nameRef;
    const std::function<QCoro::Task<>()> step = stepRef;
    Completer<bool> done;
    TimerSource& timers = this->timers();
    const TimerSource::Id limit = timers.start(stepLimit.value_or(m_deps.exitTimeouts.step), [done, name] {
        if (!done.isCompleted())
            commonPrint().log(u"exit step timed out: "_s + name);
        done.complete(false);
    });
    detach(guardedStep(step, done)); // goes on by itself if it outlives its limit
    Future<bool> future = done.future();
    const bool ok = co_await future;
    timers.cancel(limit);
    co_return ok;
}

QCoro::Task<> ExitSequence::handleExit()
{
    if (m_exiting)
        co_return; // one quit at a time; the first one ends the process
    m_exiting = true;
    TimerSource& timers = this->timers();
    const auto forceExit = m_deps.forceExit;
    // Stop, core shutdown, core link, settings and the exit call, besides the system proxy.
    const TimerSource::Id watchdog = timers.start(m_deps.exitTimeouts.watchdogFor(5), [forceExit] {
        commonPrint().log(u"quitting stalled; ending the process"_s);
        if (forceExit)
            forceExit();
        else
            ::_exit(0);
    });
    // Each step on its own: a dead core must not keep the system proxy on or the settings unsaved.
    auto stopping = runExitStep(u"stop"_s, [this] { return m_coreSync.updateStatus(false); });
    co_await stopping;
    auto shuttingDown = runExitStep(u"core shutdown"_s, [this] { return m_deps.core->shutdown(); });
    co_await shuttingDown;
    if (m_deps.core->hasService()) {
        auto link = runExitStep(u"core link"_s, [this] { return destroyLink(m_deps.core); });
        co_await link;
    }
    if (m_deps.proxy) {
        auto proxy = runExitStep(u"system proxy"_s, [this] { return stopSystemProxy(m_deps.proxy); },
                                 m_deps.exitTimeouts.systemProxy);
        co_await proxy;
    }
    auto saving = runExitStep(u"save preferences"_s, [this] { return m_coreSync.savePreferences(); });
    co_await saving;
    m_exitRequested = true;
    auto exiting = runExitStep(u"exit"_s, [this] { return m_deps.system->exit(); });
    const bool exited = co_await exiting;
    // The exit call has asked the event loop to end; only when that call itself stalls is the
    // process left to the watchdog.
    if (exited)
        timers.cancel(watchdog);
}

QCoro::Task<> ExitSequence::handleBackOrExit()
{
    if (m_providers.appSetting.state().minimizeOnExit) {
        m_coreSync.savePreferencesDebounce();
        auto hiding = m_deps.system->back();
        co_await hiding;
    } else {
        auto quitting = handleExit();
        co_await quitting;
    }
}

} // namespace orv
