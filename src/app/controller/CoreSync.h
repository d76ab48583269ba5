#pragma once

// The controller's core sync: the profile and the settings pushed to the core, the groups and
// providers read back, the core started, stopped and restarted, the traffic, the run time, the
// local address and the check-IP counter, and the settings saved, each debounced push over the
// job's own debouncer.

#include "app/ControllerPorts.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/controller/ControllerSupport.h"

#include "model/Other.h"
#include "model/ProfileServices.h"
#include "model/TimerSource.h"
#include "model/Timing.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace orv {

class Preferences;

struct CoreSyncDeps {
    CoreControl* core = nullptr;         // required
    SystemControl* system = nullptr;     // required
    Preferences* preferences = nullptr;  // required
    HomeScaffold* homeScaffold = nullptr; // none: the home screen is never shown
    ProfileServices profileServices;     // the downloader, validator and paths required
    TimerSource* timers = nullptr;       // required
    WallClock now;
    // The network interfaces the local address is read from; none: no address.
    Other::InterfaceLister interfaces;
};

// What the last push left, held by the controller whose users read it.
struct CoreSyncMarks {
    bool& lastTunEnable;
    std::optional<qint64>& lastProfileModified;
};

class CoreSync {
public:
    CoreSync(StateProviders& providers, CoreSyncDeps deps, CoreSyncMarks marks);
    ~CoreSync();
    CoreSync(const CoreSync&) = delete;
    CoreSync& operator=(const CoreSync&) = delete;

    QCoro::Task<> initCore();
    // The start or stop the settings ask for at start-up.
    QCoro::Task<> initStatus();
    QCoro::Task<> applyProfile(bool silence = false);
    void applyProfileDebounce(bool silence = false);
    QCoro::Task<> updateClashConfig(std::optional<bool> isPatch = std::nullopt);
    void updateClashConfigDebounce();
    bool clashConfigPushPending() const;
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
    void handleChangeProfile();
    void addCheckIpNumDebounce();
    QCoro::Task<> updateLocalIp();

private:
    TimerSource& timers() const { return requiredTimers(m_deps.timers); }
    // Made at the first debounced call.
    Debouncer& debouncer();

    QCoro::Task<> applyProfileNow();
    QCoro::Task<> updateClashConfigNow(bool isPatch);
    QCoro::Task<> updateRunTimeTask();
    QCoro::Task<std::optional<qint64>> currentProfileLastModified();
    QDateTime now() const { return nowOr(m_deps.now); }
    void logError(const QString& text);

    StateProviders& m_providers;
    GlobalState& m_global;
    CoreSyncDeps m_deps;
    bool& lastTunEnable;
    std::optional<qint64>& lastProfileModified;
    std::optional<Debouncer> m_debouncer;
};

} // namespace orv
