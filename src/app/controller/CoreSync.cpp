/*
 * Pushes the current profile and settings to the core and copies what the core reports into the
 * state providers. A full apply keeps a fixed order: the configuration first, then the proxy
 * groups and the external providers read back from the core. Repeated requests are gathered by one
 * debouncer, while the plain coroutines do the work at once. Two marks held by reference, the last
 * TUN setting and the last profile modification time, carry the outcome of one push into later
 * decisions: whether to ask for authorisation and whether a start must apply the profile again.
 */
#include "app/controller/CoreSync.h"

#include "bridge/Preferences.h"

#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/ProfileExtension.h"
#include "model/Worker.h"

#include <QFileInfo>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace orv {

CoreSync::CoreSync(StateProviders& providers, CoreSyncDeps deps, CoreSyncMarks marks)
    : m_providers(providers), m_global(providers.global), m_deps(std::move(deps)),
      lastTunEnable(marks.lastTunEnable), lastProfileModified(marks.lastProfileModified)
{
}

CoreSync::~CoreSync()
{
    // Pending debounced calls must not reach a controller that is gone.
    if (!m_debouncer)
        return;
    // Every tag the debounced methods use has to be listed here: their callbacks capture this, and
    // a tag left out could still fire after destruction.
    for (DebounceTag tag : {DebounceTag::updateClashConfig, DebounceTag::updateGroups, DebounceTag::addCheckIpNum,
                            DebounceTag::applyProfile, DebounceTag::savePreferences})
        m_debouncer->cancel(tag);
}

Debouncer& CoreSync::debouncer()
{
    return debouncerOn(m_debouncer, m_deps.timers);
}

bool CoreSync::clashConfigPushPending() const
{
    // Asks without creating the debouncer: if nothing was ever debounced, no push can be waiting.
    return m_debouncer && m_debouncer->isPending(enumText(DebounceTag::updateClashConfig));
}

QCoro::Task<> CoreSync::flushClashConfig()
{
    if (!clashConfigPushPending())
        co_return;
    // Cancelled before pushing, so the waiting call does not send the patch a second time when its
    // delay ends.
    m_debouncer->cancel(DebounceTag::updateClashConfig);
    auto pushing = updateClashConfig(true);
    co_await pushing;
}

void CoreSync::logError(const QString& text)
{
    Log log;
    log.logLevel = LogLevel::error;
    log.payload = text;
    log.dateTime = now();
    m_providers.logs.addLog(log);
}

QCoro::Task<> CoreSync::initCore()
{
    auto asking = m_deps.core->isInit();
    const bool isInit = co_await asking;
    if (!isInit) {
        // The core gets its state before init. The profile is applied afterwards in either case,
        // even when the core was already initialised.
        const CoreState state = m_global.getCoreState();
        auto pushingState = m_deps.core->setState(state);
        co_await pushingState;
        auto initialising = m_deps.core->init();
        co_await initialising;
    }
    auto applying = applyProfile();
    co_await applying;
}

QCoro::Task<> CoreSync::applyProfile(bool silence)
{
    // The silent path does not check for the home screen, but updateClashConfig does, so without a
    // mounted home only the groups and providers are read. The other path returns early without a
    // home and then requests no IP check either.
    if (silence) {
        auto applying = applyProfileNow();
        co_await applying;
    } else {
        if (!m_deps.homeScaffold || !m_deps.homeScaffold->isMounted())
            co_return;
        auto loading = m_deps.homeScaffold->loadingRun([this] { return applyProfileNow(); }, std::nullopt);
        co_await loading;
    }
    addCheckIpNumDebounce();
}

void CoreSync::applyProfileDebounce(bool silence)
{
    debouncer().call(DebounceTag::applyProfile, [this, silence] { detach(applyProfile(silence)); });
}

QCoro::Task<> CoreSync::applyProfileNow()
{
    m_deps.core->requestGc();
    auto pushing = updateClashConfig();
    co_await pushing;
    auto loadingGroups = updateGroups();
    co_await loadingGroups;
    auto loadingProviders = updateProviders();
    co_await loadingProviders;
}

QCoro::Task<> CoreSync::updateClashConfig(std::optional<bool> isPatch)
{
    if (!m_deps.homeScaffold || !m_deps.homeScaffold->isMounted())
        co_return;
    // No value means a full push, which is what applyProfileNow sends; the debounced and flushed
    // pushes pass true.
    const bool patch = isPatch.value_or(false);
    auto loading = m_deps.homeScaffold->loadingRun([this, patch] { return updateClashConfigNow(patch); }, std::nullopt);
    co_await loading;
}

void CoreSync::updateClashConfigDebounce()
{
    debouncer().call(DebounceTag::updateClashConfig, [this] { detach(updateClashConfig(true)); });
}

QCoro::Task<> CoreSync::updateClashConfigNow(bool isPatch)
{
    if (const std::optional<Profile> current = m_global.config.currentProfile()) {
        const Profile profile = *current;
        QCoro::Task<> check = ProfileExtension::checkAndUpdate(profile, m_deps.profileServices);
        co_await check;
    }
    // Read after the profile check was awaited, so settings changed during that wait count.
    const ClashConfig patchConfig = m_providers.patchClashConfig.state();
    const AppSettingProps appSetting = m_providers.appSetting.state();
    const bool wanted = patchConfig.tun.enable;
    bool remembered = wanted;
    // Holds only when TUN is wanted and the mark is off. Wanted true with the mark false asks for
    // authorisation; wanted false with the mark true goes straight on to the push.
    if (wanted != lastTunEnable && !lastTunEnable) {
        auto authorising = m_deps.system->authorizeCore();
        const AuthorizeCode code = co_await authorising;
        if (code == AuthorizeCode::success) {
            // Set before the restart, because the restart applies the profile and can come back
            // through this method; with the mark still false it would ask for authorisation again.
            lastTunEnable = wanted;
            auto restarting = restartCore();
            co_await restarting; // which applies the profile again
            co_return;
        }
        // After an error the mark stays off, so the next push with TUN wanted asks again. The
        // remaining codes record the wanted value once the push succeeds.
        if (code == AuthorizeCode::error)
            remembered = false;
    }
    if (appSetting.openLogs)
        m_deps.core->startLog();
    else
        m_deps.core->stopLog();
    const UpdateConfigParams params = m_global.getUpdateConfigParams(isPatch);
    auto pushing = m_deps.core->updateConfig(params);
    const QString reply = co_await pushing;
    // A non-empty reply is the core's refusal. Throwing here skips the updates below, so a refused
    // push moves neither mark.
    if (!reply.isEmpty())
        throw ControllerError(reply);
    lastTunEnable = remembered;
    auto readingModified = currentProfileLastModified();
    lastProfileModified = co_await readingModified;
}

QCoro::Task<std::optional<qint64>> CoreSync::currentProfileLastModified()
{
    const std::optional<Profile> current = m_global.config.currentProfile();
    if (!current)
        co_return std::nullopt;
    const Profile profile = *current;
    QCoro::Task<std::optional<qint64>> task = ProfileExtension::profileLastModified(profile, m_deps.profileServices);
    const std::optional<qint64> modified = co_await task;
    co_return modified;
}

QCoro::Task<> CoreSync::updateGroups()
{
    // The exception is kept until the freed memory has been given back, then logged instead of
    // rethrown, so applyProfileNow still reads the providers when the groups cannot be read.
    std::exception_ptr failure;
    try {
        const std::function<QCoro::Task<QList<Group>>()> task = [this] { return m_deps.core->getProxiesGroups(); };
        const std::function<bool(const QList<Group>&)> isEmpty = [](const QList<Group>& groups) {
            return groups.isEmpty();
        };
        QCoro::Task<QList<Group>> attempts = retry<QList<Group>>(task, isEmpty);
        QList<Group> groups = co_await attempts;
        // Hands the list over and leaves an empty one behind, so this coroutine holds no groups of
        // its own afterwards.
        m_providers.groups.setState(std::exchange(groups, {}));
    } catch (...) {
        failure = std::current_exception();
    }
    // The reply, its decoding and the groups it replaced are gone by now.
    giveBackFreedMemory();
    if (failure)
        logError(u"更新代理组失败: "_s + GlobalState::errorText(failure));
}

void CoreSync::updateGroupsDebounce()
{
    debouncer().call(DebounceTag::updateGroups, [this] { detach(updateGroups()); });
}

QCoro::Task<> CoreSync::updateProviders()
{
    auto loading = m_deps.core->getExternalProviders();
    const QList<ExternalProvider> list = co_await loading;
    m_providers.providers.setState(list);
}

QCoro::Task<> CoreSync::restartCore()
{
    // The restart sends the current configuration itself; a push still waiting would reach the
    // core while it restarts.
    debouncer().cancel(DebounceTag::updateClashConfig);
    if (m_deps.core->hasService()) {
        auto restarting = m_deps.core->reStart();
        co_await restarting;
    }
    auto initialising = initCore();
    co_await initialising;
    // Nothing in the restart clears the run time, so it still tells whether the core was running
    // before and has to be started again.
    if (m_providers.runTime.isStart()) {
        auto resuming = m_global.handleStart();
        co_await resuming;
    }
}

QCoro::Task<> CoreSync::initStatus()
{
    // A core that is already running counts as wanted whatever autoRun says, so it is not stopped
    // here and updateStatus hands its update tasks to handleStart.
    const bool wanted = m_global.isStart() ? true : m_providers.appSetting.state().autoRun;
    auto switching = updateStatus(wanted);
    co_await switching;
    if (!wanted)
        addCheckIpNumDebounce();
}

QCoro::Task<> CoreSync::updateRunTimeTask()
{
    updateRunTime();
    co_return;
}

QCoro::Task<> CoreSync::updateStatus(bool isStart)
{
    if (isStart) {
        const QList<GlobalState::UpdateTask> tasks {
            [this] { return updateRunTimeTask(); },
            [this] { return updateTraffic(); },
        };
        auto starting = m_global.handleStart(tasks);
        co_await starting;
        auto readingModified = currentProfileLastModified();
        const std::optional<qint64> modified = co_await readingModified;
        // The profile is applied again only if its file is newer than at the last push: a mark of
        // 1000 and a file time of 2000 apply it, while equal times, or either one missing, lead
        // only to an IP check.
        if (modified && lastProfileModified && *modified > *lastProfileModified)
            applyProfileDebounce();
        else
            addCheckIpNumDebounce();
        co_return;
    }
    auto stopping = m_global.handleStop();
    co_await stopping;
    // Cleared after the stop was awaited. The emptied run time is also what updateStart reads to
    // choose between start and stop.
    m_deps.core->resetTraffic();
    m_providers.traffics.clear();
    m_providers.totalTraffic.setState(Traffic {});
    m_providers.runTime.setState(std::nullopt);
    addCheckIpNumDebounce();
}

void CoreSync::updateStart()
{
    detach(updateStatus(!m_providers.runTime.isStart()));
}

QCoro::Task<> CoreSync::updateTraffic()
{
    auto readingTraffic = m_deps.core->getTraffic();
    const Traffic traffic = co_await readingTraffic;
    m_providers.traffics.addTraffic(traffic);
    auto readingTotal = m_deps.core->getTotalTraffic();
    const Traffic total = co_await readingTotal;
    m_providers.totalTraffic.setState(total);
}

void CoreSync::updateRunTime()
{
    if (!m_global.startTime) {
        m_providers.runTime.setState(std::nullopt);
        return;
    }
    // In milliseconds: started at 12:00:00.000 and read at 12:00:05.250 gives 5250.
    const qint64 elapsed = now().toMSecsSinceEpoch() - m_global.startTime->toMSecsSinceEpoch();
    m_providers.runTime.setState(elapsed);
}

QCoro::Task<> CoreSync::savePreferences()
{
    commonPrint().log(u"save preferences"_s);
    // The save works on a copy, so settings changed while it is under way are left to a later
    // save.
    const Config config = m_global.config;
    auto saving = m_deps.preferences->saveConfig(config);
    co_await saving;
}

void CoreSync::savePreferencesDebounce()
{
    debouncer().call(DebounceTag::savePreferences, [this] { detach(savePreferences()); });
}

void CoreSync::handleChangeProfile()
{
    // Delays gathered under the former profile are dropped before the new one is applied.
    m_providers.delayDataSource.setState(DelayMap {});
    detach(applyProfile());
}

void CoreSync::addCheckIpNumDebounce()
{
    debouncer().call(DebounceTag::addCheckIpNum, [this] { m_providers.checkIpNum.add(); });
}

QCoro::Task<> CoreSync::updateLocalIp()
{
    // Emptied first, so the former address is not shown during the 300 ms wait and the reading
    // that follows.
    m_providers.localIp.setState(std::nullopt);
    auto settling = delayFor(timers(), Millis(300));
    co_await settling;
    auto reading = Other::getLocalIpAddress(m_deps.interfaces);
    const QString address = co_await reading;
    m_providers.localIp.setState(address);
}

} // namespace orv
