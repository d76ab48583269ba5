#pragma once

// The application controller: the one object through which the screens, the managers, the tray
// and the core link act on the running system. It keeps almost no state of its own; it reads and
// writes the state containers (which write back into the global state) and talks to the core
// and the platform through the ports of ControllerPorts.h. Each job is a collaborator of its own
// (src/app/controller): this class builds them from its deps and delegates.

#include "app/ControllerPorts.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "app/controller/BackupAndLogs.h"
#include "app/controller/ControllerSupport.h"
#include "app/controller/CoreSync.h"
#include "app/controller/ExitSequence.h"
#include "app/controller/PlatformToggles.h"
#include "app/controller/ProfileOperations.h"
#include "app/controller/ProxyChoice.h"
#include "app/controller/UpdatesAndLinks.h"

#include "bridge/CoreErrorSink.h"

#include "model/Future.h"
#include "model/Log.h"
#include "model/Other.h"
#include "model/Profile.h"
#include "model/ProfileServices.h"
#include "model/TimerSource.h"
#include "model/Timing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orv {

class AppPath;
class LinkManager;
class Picker;
class Preferences;
namespace systemproxy {
class ProxyPlatform;
}

struct AppControllerDeps {
    CoreControl* core = nullptr;       // required
    SystemControl* system = nullptr;   // required
    Preferences* preferences = nullptr; // required
    AppPath* appPath = nullptr;        // required
    HomeScaffold* homeScaffold = nullptr; // none: the home screen is never shown
    ControllerView* view = nullptr;
    systemproxy::ProxyPlatform* proxy = nullptr; // absent where the platform has none
    WindowControl* window = nullptr;
    TrayControl* tray = nullptr;
    AutoLaunchControl* autoLaunch = nullptr;
    UpdateChecker* updateChecker = nullptr;
    UrlLauncher* urlLauncher = nullptr;
    Picker* picker = nullptr;
    LinkManager* linkManager = nullptr;
    ProfileServices profileServices; // the downloader, validator and paths required
    TimerSource* timers = nullptr;   // required: the controller's waits and its exit limits
    ExitTimeouts exitTimeouts;
    // Ends the process at once when quitting stalls (the product: _exit(0)).
    std::function<void()> forceExit;
    std::function<QDateTime()> now; // none: the wall clock
    // The network interfaces the local address is read from; none: no address.
    Other::InterfaceLister interfaces;
    // A catalog message by key ("tip", "add", …); none gives the key itself.
    std::function<QString(const QString& key)> catalogText;
};

class AppController {
public:
    AppController(StateProviders& providers, Selectors& selectors, AppControllerDeps deps);
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // TUN state as last applied to the core.
    bool lastTunEnable = false;
    // The current profile file's modification time (µs) at the end of the last successful push.
    std::optional<qint64> lastProfileModified;

    // What the core link reports to (notice, then restartCore).
    CoreErrorSink& coreErrorSink();

    // Lifecycle and profile application.
    QCoro::Task<> init();
    QCoro::Task<> initCore();
    QCoro::Task<> applyProfile(bool silence = false);
    void applyProfileDebounce(bool silence = false);
    QCoro::Task<> updateClashConfig(std::optional<bool> isPatch = std::nullopt);
    void updateClashConfigDebounce();
    // A debounced core-configuration push is waiting.
    bool clashConfigPushPending() const;
    // A debounced core-configuration push still waiting runs now; none waiting, nothing is pushed.
    QCoro::Task<> flushClashConfig();
    QCoro::Task<> updateGroups();
    void updateGroupsDebounce();
    QCoro::Task<> updateProviders();
    QCoro::Task<> restartCore();
    QCoro::Task<> updateStatus(bool isStart);
    void updateStart();
    QCoro::Task<> updateTraffic();
    void updateRunTime();
    QCoro::Task<> savePreferences();
    void savePreferencesDebounce();
    QCoro::Task<> handleExit();
    QCoro::Task<> handleBackOrExit();
    void handleChangeProfile();
    void addCheckIpNumDebounce();
    QCoro::Task<> updateLocalIp();
    void updateSystemColorSchemes(const ColorSchemes& schemes);
    void updateBrightness(std::optional<Brightness> brightness);
    void updateViewWidth(double width);
    void addLog(const Log& log);

    // Profiles.
    // `replacing`: profiles that go once this one is stored (see Profiles::setProfile).
    QCoro::Task<> addProfile(const Profile& profile, const QStringList& replacing = {});
    void setProfile(const Profile& profile);
    void setProfiles(const QList<Profile>& profiles);
    void setProfileAndAutoApply(const Profile& profile);
    QCoro::Task<> deleteProfile(const QString& id);
    QCoro::Task<> clearEffect(const QString& id);
    QCoro::Task<> updateProfile(const Profile& profile);
    QCoro::Task<> autoUpdateProfiles();
    // The id of the added profile; none when the home screen is not there or the download failed.
    QCoro::Task<std::optional<QString>> addProfileFormURL(const QString& url);
    QCoro::Task<> addProfileFormFile();
    QCoro::Task<> addProfileFormQrCode();
    void toProfiles();

    // Proxies, delays and toggles.
    void changeProxyDebounce(const QString& groupName, const QString& proxyName);
    QCoro::Task<> changeProxy(const QString& groupName, const QString& proxyName);
    void updateCurrentSelectedMap(const QString& groupName, const QString& proxyName);
    void updateCurrentGroupName(const QString& groupName);
    std::optional<QString> getSelectedProxyName(const QString& groupName);
    std::optional<QString> getCurrentGroupName() const;
    QList<Group> getCurrentGroups();
    QString getRealTestUrl(const std::optional<QString>& testUrl);
    ProxyCardState getProxyCardState(const QString& proxyName);
    QList<Proxy> getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl);
    void setDelay(const Delay& delay);
    void addSortNum();
    void updateMode();
    void changeMode(Mode mode);
    void updateTun();
    void updateSystemProxy();
    void updateAutoLaunch();
    QCoro::Task<> updateVisible();
    QCoro::Task<> updateTray();
    void toPage(int index, bool hasAnimate = false);
    void updateOrAddHotKeyAction(const HotKeyAction& hotKeyAction);

    // Backup, recovery, log export, update check and deep links.
    QCoro::Task<QByteArray> backupData();
    QCoro::Task<> recoveryData(const QByteArray& bytes, RecoveryOption option);
    QCoro::Task<bool> exportLogs();
    QCoro::Task<> autoCheckUpdate();
    QCoro::Task<> checkUpdateResultHandle(const std::optional<QVariantMap>& data, bool handleError = false);
    void initLink();

    // Whether an address given from outside may be opened or imported: http or https with a host.
    static bool isWebUrl(const QString& url);
    // The exported log file's content: one text form per line, joined by "\n".
    static QByteArray encodeLogs(const QList<Log>& logs);

    // Quitting has begun / its process-ending call was made.
    bool isExiting() const { return m_exit.isExiting(); }
    bool exitRequested() const { return m_exit.exitRequested(); }

private:
    class ErrorSink;

    QCoro::Task<> handlePreference();
    QString catalog(const QString& key) const;

    StateProviders& m_providers;
    GlobalState& m_global;
    AppControllerDeps m_deps;
    BackupAndLogs m_backup;
    PlatformToggles m_toggles;
    CoreSync m_coreSync;
    ExitSequence m_exit;
    ProfileOperations m_profiles;
    ProxyChoice m_proxies;
    UpdatesAndLinks m_updates;
    std::unique_ptr<ErrorSink> m_errorSink;
};

} // namespace orv
