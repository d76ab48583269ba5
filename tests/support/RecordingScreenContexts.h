#pragma once

// The screens' contexts for a test's own engine that loads the shell: the product's services
// over the test's panel services, with a recorder in place of the page ports, profile actions that have no profiles and do
// nothing, no update to find, a home screen without navigation, hot keys and a configuration
// push that do nothing, live views over a core that gives no answer and exports nothing, no
// profile services and no subscription import.
// Handed to the engine before anything is loaded.

#include "support/RecordingPagePorts.h"

#include "screens/client/home/HomeModel.h"
#include "screens/client/live/LivePorts.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/panel/login/LoginPorts.h"
#include "screens/panel/subscription/SubscriptionCardPorts.h"
#include "screens/settings/app/SettingsPorts.h"
#include "services/PanelServices.h"
#include "shell/MessageManager.h"
#include "shell/ScreenContexts.h"
#include "widgets/EngineContext.h"

#include <QQmlEngine>

namespace orvtest {

class IdleProfileActions final : public orv::ProfileActions {
public:
    QList<orv::Profile> profiles() override { return {}; }
    std::optional<QString> currentProfileId() override { return std::nullopt; }
    void setCurrentProfile(const QString&) override {}
    QCoro::Task<> addProfile(const orv::Profile&) override { co_return; }
    void setProfile(const orv::Profile&) override {}
    void setProfiles(const QList<orv::Profile>&) override {}
    void setProfileAndAutoApply(const orv::Profile&) override {}
    QCoro::Task<> deleteProfile(const QString&) override { co_return; }
    QCoro::Task<> updateProfile(const orv::Profile&) override { co_return; }
    QCoro::Task<std::optional<QString>> addProfileFormURL(const QString&) override { co_return std::nullopt; }
    QCoro::Task<> addProfileFormFile() override { co_return; }
    QCoro::Task<> addProfileFormQrCode() override { co_return; }
};

class IdleLoginPorts final : public orv::LoginPorts {
public:
    QCoro::Task<std::optional<QVariantMap>> checkForUpdate() override { co_return std::nullopt; }
    void updateTray() override {}
    void checkUpdateResultHandle(const QVariantMap&, bool) override {}
};

class IdleHomePorts final : public orv::SubscriptionCardPorts {
public:
    QList<orv::NavigationItem> navigationItems() override { return {}; }
    void toPage(int) override {}
};

class IdleSettingsPorts final : public orv::SettingsPorts {
public:
    QCoro::Task<> flushClashConfig() override { co_return; }
    void updateOrAddHotKeyAction(const orv::HotKeyAction&) override {}
    void setHotKeysSuspended(bool) override {}
};

class IdleLivePorts final : public orv::LivePorts {
public:
    QCoro::Task<std::optional<QList<orv::Connection>>> getConnections() override { co_return std::nullopt; }
    void closeConnection(const QString&) override {}
    void closeConnections() override {}
    QCoro::Task<bool> exportLogs() override { co_return false; }
};

// The panel services of a test whose shells come and go within one run: made on first use, once
// the application object exists, and kept for the run, as a page may still await them after its
// window went.
inline orv::PanelServices& runPanelServices()
{
    static orv::QtTimerSource timers;
    static orv::PanelServices services{timers};
    return services;
}

struct RecordingScreenContexts {
    // `panel`: the test's, which outlive these contexts and whatever their pages still await.
    RecordingScreenContexts(QQmlEngine& engine, orv::PanelServices& panel) : panel(panel)
    {
        contexts.provide(engine);
        orv::engine::provide(engine, messageLayer);
    }

    orv::PanelServices& panel;
    RecordingPagePorts ports;
    IdleProfileActions profileActions;
    IdleLoginPorts loginPorts;
    IdleHomePorts homePorts;
    IdleSettingsPorts settingsPorts;
    IdleLivePorts livePorts;
    orv::ProfileServices profileServices;
    orv::QtTimerSource timers;
    // The live home screens of the engine handed these contexts.
    orv::HomeTracker homes;
    orv::ScreenContexts contexts { orv::ScreenContexts::Parts { .ports = ports,
        .profileActions = profileActions,
        .login = loginPorts,
        .home = homePorts,
        .settings = settingsPorts,
        .live = livePorts,
        .panel = panel,
        .profileServices = profileServices,
        .timers = timers,
        .homes = &homes } };
    // The shell's toasts, on the same clock.
    orv::MessageManagerState messages{timers};
    orv::MessageLayerContext messageLayer{.messages = &messages};
};

} // namespace orvtest
