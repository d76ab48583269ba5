/*
 * Ties the application's parts together behind one object and runs its start-up. The constructor
 * builds the parts for backup, toggles, core sync, exit, profiles, proxies and updates from one
 * shared set of dependencies, and public calls outside start-up are mostly handed to the part that
 * does the work. init() awaits its main steps one after another: the store is checked, the core
 * brought up, its status restored, the tray built, and the window shown or hidden. Only then is
 * the application marked as initialised. Reports from the core link come back through a small
 * sink, which shows a notice or restarts the core.
 */
#include "app/AppController.h"

#include "bridge/Preferences.h"

#include "model/Detach.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace orv {

// The core link's reports: a notice, then the core restarted.
class AppController::ErrorSink final : public CoreErrorSink {
public:
    // Keeps a plain reference, not a share in ownership. The controller owns the sink through
    // m_errorSink, so the reference holds for as long as the sink exists.
    explicit ErrorSink(AppController& controller) : m_controller(controller) {}
    void showNotice(const QString& text) override { m_controller.m_global.showNotifier(text); }
    void restartCore() override
    {
        // During an exit a restart would bring the core back up while the application is shutting
        // it down, so the request is dropped. The override returns void and nothing can await the
        // restart, hence the detached task.
        if (!m_controller.m_exit.isExiting())
            detach(m_controller.restartCore());
    }

private:
    AppController& m_controller;
};

// The dependencies are moved into m_deps first, so each part must read m_deps and not the emptied
// parameter. Members are initialised in the order the class declares them, whatever the order
// written here. The declarations must therefore keep m_deps ahead of the parts, and a part ahead
// of those that take it: m_coreSync before m_exit, m_profiles and m_proxies, m_toggles before
// m_profiles, and m_profiles before m_updates.
AppController::AppController(StateProviders& providers, Selectors& selectors, AppControllerDeps deps)
    : m_providers(providers), m_global(providers.global), m_deps(std::move(deps)),
      m_backup(providers, {.appPath = m_deps.appPath, .picker = m_deps.picker, .now = m_deps.now}),
      m_toggles(providers, selectors, {.view = m_deps.view, .window = m_deps.window, .tray = m_deps.tray}),
      m_coreSync(providers,
                 {.core = m_deps.core,
                  .system = m_deps.system,
                  .preferences = m_deps.preferences,
                  .homeScaffold = m_deps.homeScaffold,
                  .profileServices = m_deps.profileServices,
                  .timers = m_deps.timers,
                  .now = m_deps.now,
                  .interfaces = m_deps.interfaces},
                 {.lastTunEnable = lastTunEnable, .lastProfileModified = lastProfileModified}),
      m_exit(providers, m_coreSync,
             {.core = m_deps.core,
              .system = m_deps.system,
              .proxy = m_deps.proxy,
              .timers = m_deps.timers,
              .exitTimeouts = m_deps.exitTimeouts,
              .forceExit = m_deps.forceExit}),
      m_profiles(providers, selectors, m_coreSync, m_toggles,
                 {.appPath = m_deps.appPath,
                  .homeScaffold = m_deps.homeScaffold,
                  .view = m_deps.view,
                  .picker = m_deps.picker,
                  .profileServices = m_deps.profileServices,
                  .timers = m_deps.timers,
                  .now = m_deps.now,
                  .catalogText = m_deps.catalogText}),
      m_proxies(providers, selectors, m_coreSync, {.core = m_deps.core, .timers = m_deps.timers}),
      m_updates(providers, m_profiles,
                {.view = m_deps.view,
                 .updateChecker = m_deps.updateChecker,
                 .urlLauncher = m_deps.urlLauncher,
                 .linkManager = m_deps.linkManager,
                 .catalogText = m_deps.catalogText}),
      m_errorSink(std::make_unique<ErrorSink>(*this))
{
}

// Defaulted here and not in the header because a std::unique_ptr can delete only a complete type,
// and ErrorSink is defined in this source.
AppController::~AppController() = default;

bool AppController::clashConfigPushPending() const
{
    return m_coreSync.clashConfigPushPending();
}

QCoro::Task<> AppController::flushClashConfig()
{
    // Returns the part's own task without a coroutine of its own, so completion and exceptions
    // reach the awaiting caller directly. The other forwarding methods that return a task work the
    // same way.
    return m_coreSync.flushClashConfig();
}

CoreErrorSink& AppController::coreErrorSink()
{
    // The reference is good only while this controller lives; a core link that keeps it must let
    // go of it first.
    return *m_errorSink;
}

QString AppController::catalog(const QString& key) const
{
    return catalogOr(m_deps.catalogText, key);
}

bool AppController::isWebUrl(const QString& url)
{
    // Works on the argument alone and reads no state of the controller.
    return UpdatesAndLinks::isWebUrl(url);
}

QByteArray AppController::encodeLogs(const QList<Log>& logs)
{
    return BackupAndLogs::encodeLogs(logs);
}

// ---- Lifecycle and profile application ----------------------------------------------------

QCoro::Task<> AppController::init()
{
    // Comes before everything else, since the later steps rely on settings from the store.
    // handlePreference() returns no result, so the exit flag is what tells a readable store from a
    // refused one.
    auto checkingStore = handlePreference();
    co_await checkingStore;
    if (m_exit.isExiting())
        co_return; // the store could not be read: the application is quitting
    auto initialisingCore = initCore();
    co_await initialisingCore;
    // The status is restored only after initCore() has finished, as it needs a core to act on.
    auto restoringStatus = m_coreSync.initStatus();
    co_await restoringStatus;
    auto buildingTray = updateTray();
    co_await buildingTray;
    // Auto-launch is an optional dependency; where none is given, the step is skipped and start-up
    // goes on.
    if (m_deps.autoLaunch) {
        const bool autoLaunch = m_providers.appSetting.state().autoLaunch;
        QCoro::Task<> task = m_deps.autoLaunch->updateStatus(autoLaunch);
        co_await task;
    }
    // Both run detached, so a slow download delays neither the window nor the end of start-up. A
    // QCoro task starts at once, so whatever each does before its first suspension still happens
    // before the window step.
    detach(autoUpdateProfiles());
    detach(autoCheckUpdate());
    if (m_deps.window) {
        // A silent launch still awaits an explicit hide() and does not assume the window starts
        // hidden.
        if (m_providers.appSetting.state().silentLaunch) {
            QCoro::Task<> task = m_deps.window->hide();
            co_await task;
        } else {
            QCoro::Task<> task = m_deps.window->show();
            co_await task;
        }
    }
    // Set last, so whoever watches this state sees true only after every awaited step. An early
    // return above, or an exception from one of those steps, leaves it unset.
    m_providers.init.setState(true);
}

QCoro::Task<> AppController::handlePreference()
{
    // The usual case: the store was read, and init() carries on at once.
    if (m_deps.preferences->isInit())
        co_return;
    auto asking = m_global.showMessage(catalog(u"tip"_s), catalog(u"cacheCorrupt"_s));
    // The answer is optional: a message closed without a choice gives no value, which compares
    // unequal to true, so the file is kept just as after a refusal.
    const std::optional<bool> answer = co_await asking;
    // Only a clear yes deletes the file, and it goes before the exit so that the next start does
    // not meet the same damaged store.
    if (answer == true && QFileInfo::exists(m_deps.preferences->filePath()))
        m_deps.preferences->deleteStoreFile();
    // Reached for every answer: the choice decides only whether the file is deleted, never whether
    // the application goes on without a readable store.
    auto quitting = handleExit();
    co_await quitting;
}

QCoro::Task<> AppController::initCore()
{
    return m_coreSync.initCore();
}

QCoro::Task<> AppController::applyProfile(bool silence)
{
    return m_coreSync.applyProfile(silence);
}

void AppController::applyProfileDebounce(bool silence)
{
    // Gives the caller nothing to await, so completion and failure stay out of its sight; use
    // applyProfile() where the next step depends on the result. The other debounced methods differ
    // from their direct forms in the same way.
    m_coreSync.applyProfileDebounce(silence);
}

QCoro::Task<> AppController::updateClashConfig(std::optional<bool> isPatch)
{
    return m_coreSync.updateClashConfig(isPatch);
}

void AppController::updateClashConfigDebounce()
{
    m_coreSync.updateClashConfigDebounce();
}

QCoro::Task<> AppController::updateGroups()
{
    return m_coreSync.updateGroups();
}

void AppController::updateGroupsDebounce()
{
    m_coreSync.updateGroupsDebounce();
}

QCoro::Task<> AppController::updateProviders()
{
    return m_coreSync.updateProviders();
}

QCoro::Task<> AppController::restartCore()
{
    // The exit check is made in ErrorSink::restartCore() before the call gets here, not in this
    // method.
    return m_coreSync.restartCore();
}

QCoro::Task<> AppController::updateStatus(bool isStart)
{
    return m_coreSync.updateStatus(isStart);
}

void AppController::updateStart()
{
    m_coreSync.updateStart();
}

QCoro::Task<> AppController::updateTraffic()
{
    return m_coreSync.updateTraffic();
}

void AppController::updateRunTime()
{
    m_coreSync.updateRunTime();
}

QCoro::Task<> AppController::savePreferences()
{
    return m_coreSync.savePreferences();
}

void AppController::savePreferencesDebounce()
{
    m_coreSync.savePreferencesDebounce();
}

QCoro::Task<> AppController::handleExit()
{
    // handlePreference() calls this before initCore() has run, so the exit path must also work
    // when start-up never reached the core.
    return m_exit.handleExit();
}

QCoro::Task<> AppController::handleBackOrExit()
{
    return m_exit.handleBackOrExit();
}

void AppController::handleChangeProfile()
{
    m_coreSync.handleChangeProfile();
}

void AppController::addCheckIpNumDebounce()
{
    m_coreSync.addCheckIpNumDebounce();
}

QCoro::Task<> AppController::updateLocalIp()
{
    return m_coreSync.updateLocalIp();
}

void AppController::updateSystemColorSchemes(const ColorSchemes& schemes)
{
    m_toggles.updateSystemColorSchemes(schemes);
}

void AppController::updateBrightness(std::optional<Brightness> brightness)
{
    m_toggles.updateBrightness(brightness);
}

void AppController::updateViewWidth(double width)
{
    m_toggles.updateViewWidth(width);
}

void AppController::addLog(const Log& log)
{
    // Log entries go to the same part that exports them in exportLogs().
    m_backup.addLog(log);
}

// ---- Profiles -------------------------------------------------------------------------------

QCoro::Task<> AppController::addProfile(const Profile& profile, const QStringList& replacing)
{
    // Both references are passed on without a copy made here, so a caller that does not await the
    // task straight away should keep the arguments alive until it ends.
    return m_profiles.addProfile(profile, replacing);
}

void AppController::setProfile(const Profile& profile)
{
    m_profiles.setProfile(profile);
}

void AppController::setProfiles(const QList<Profile>& profiles)
{
    m_profiles.setProfiles(profiles);
}

void AppController::setProfileAndAutoApply(const Profile& profile)
{
    m_profiles.setProfileAndAutoApply(profile);
}

QCoro::Task<> AppController::deleteProfile(const QString& id)
{
    return m_profiles.deleteProfile(id);
}

QCoro::Task<> AppController::clearEffect(const QString& id)
{
    return m_profiles.clearEffect(id);
}

QCoro::Task<> AppController::updateProfile(const Profile& profile)
{
    return m_profiles.updateProfile(profile);
}

QCoro::Task<> AppController::autoUpdateProfiles()
{
    // init() starts this detached, so at start-up no caller waits for it or handles its outcome.
    return m_profiles.autoUpdateProfiles();
}

QCoro::Task<std::optional<QString>> AppController::addProfileFormURL(const QString& url)
{
    return m_profiles.addProfileFormURL(url);
}

QCoro::Task<> AppController::addProfileFormFile()
{
    return m_profiles.addProfileFormFile();
}

QCoro::Task<> AppController::addProfileFormQrCode()
{
    return m_profiles.addProfileFormQrCode();
}

void AppController::toProfiles()
{
    m_profiles.toProfiles();
}

// ---- Proxies, delays and toggles ------------------------------------------------------------

void AppController::changeProxyDebounce(const QString& groupName, const QString& proxyName)
{
    m_proxies.changeProxyDebounce(groupName, proxyName);
}

QCoro::Task<> AppController::changeProxy(const QString& group, const QString& proxy)
{
    return m_proxies.changeProxy(group, proxy);
}

void AppController::updateCurrentSelectedMap(const QString& groupName, const QString& proxyName)
{
    m_proxies.updateCurrentSelectedMap(groupName, proxyName);
}

void AppController::updateCurrentGroupName(const QString& groupName)
{
    m_proxies.updateCurrentGroupName(groupName);
}

std::optional<QString> AppController::getSelectedProxyName(const QString& groupName)
{
    return m_proxies.getSelectedProxyName(groupName);
}

std::optional<QString> AppController::getCurrentGroupName() const
{
    return m_proxies.getCurrentGroupName();
}

QList<Group> AppController::getCurrentGroups()
{
    return m_proxies.getCurrentGroups();
}

QString AppController::getRealTestUrl(const std::optional<QString>& testUrl)
{
    return m_proxies.getRealTestUrl(testUrl);
}

ProxyCardState AppController::getProxyCardState(const QString& proxyName)
{
    return m_proxies.getProxyCardState(proxyName);
}

QList<Proxy> AppController::getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl)
{
    return m_proxies.getSortProxies(proxies, testUrl);
}

void AppController::setDelay(const Delay& delay)
{
    m_proxies.setDelay(delay);
}

void AppController::addSortNum()
{
    m_proxies.addSortNum();
}

void AppController::updateMode()
{
    m_toggles.updateMode();
}

void AppController::changeMode(Mode mode)
{
    m_toggles.changeMode(mode);
}

void AppController::updateTun()
{
    m_toggles.updateTun();
}

void AppController::updateSystemProxy()
{
    m_toggles.updateSystemProxy();
}

void AppController::updateAutoLaunch()
{
    m_toggles.updateAutoLaunch();
}

QCoro::Task<> AppController::updateVisible()
{
    return m_toggles.updateVisible();
}

QCoro::Task<> AppController::updateTray()
{
    // init() awaits this before the window is shown and before the application is marked as
    // initialised, so it must not wait for either.
    return m_toggles.updateTray();
}

void AppController::toPage(int index, bool hasAnimate)
{
    m_toggles.toPage(index, hasAnimate);
}

void AppController::updateOrAddHotKeyAction(const HotKeyAction& hotKeyAction)
{
    m_toggles.updateOrAddHotKeyAction(hotKeyAction);
}

// ---- Backup, recovery, log export, update check and deep links ------------------------------

QCoro::Task<QByteArray> AppController::backupData()
{
    return m_backup.backupData();
}

QCoro::Task<> AppController::recoveryData(const QByteArray& bytes, RecoveryOption option)
{
    return m_backup.recoveryData(bytes, option);
}

QCoro::Task<bool> AppController::exportLogs()
{
    return m_backup.exportLogs();
}

QCoro::Task<> AppController::autoCheckUpdate()
{
    return m_updates.autoCheckUpdate();
}

QCoro::Task<> AppController::checkUpdateResultHandle(const std::optional<QVariantMap>& data, bool handleError)
{
    return m_updates.checkUpdateResultHandle(data, handleError);
}

void AppController::initLink()
{
    // Not part of init(): link handling has to be started by a separate call.
    m_updates.initLink();
}

} // namespace orv
