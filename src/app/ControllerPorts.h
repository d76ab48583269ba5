#pragma once

// What the application controller needs of the parts around it: the core and its link, the
// system helpers, the home screen's scaffold and the root navigator, the window, the tray,
// launch at login, the update check and the URL launcher. Each is a small interface so the
// controller can be driven by recording fakes; the adapters at the end of this file put the
// real bridge objects behind them.

#include "app/SelectorStates.h"

#include "model/Connection.h"
#include "model/CoreMessages.h"
#include "model/Enums.h"
#include "model/ExternalProvider.h"
#include "model/Group.h"
#include "model/ProfileServices.h"
#include "model/TimerSource.h"
#include "model/Traffic.h"

#include <QCoroTask>

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orv {

class AppPath;
class ClashCore;
class ClashService;
class System;

// The core requests the controller makes, and the link's lifecycle.
class CoreControl {
public:
    virtual ~CoreControl() = default;
    virtual QCoro::Task<bool> isInit() = 0;
    virtual QCoro::Task<bool> init() = 0;
    virtual QCoro::Task<bool> setState(const CoreState& state) = 0;
    virtual void requestGc() = 0;
    virtual void startLog() = 0;
    virtual void stopLog() = 0;
    // "" on success (and on time-out), else the core's message.
    virtual QCoro::Task<QString> updateConfig(const UpdateConfigParams& params) = 0;
    virtual QCoro::Task<QList<Group>> getProxiesGroups() = 0;
    virtual QCoro::Task<QList<ExternalProvider>> getExternalProviders() = 0;
    virtual QCoro::Task<QString> changeProxy(const ChangeProxyParams& params) = 0;
    virtual void closeConnections() = 0;
    virtual void resetTraffic() = 0;
    virtual QCoro::Task<Traffic> getTraffic() = 0;
    virtual QCoro::Task<Traffic> getTotalTraffic() = 0;
    virtual QCoro::Task<> shutdown() = 0;

    // The core process and its socket; absent where no link service exists.
    virtual bool hasService() const = 0;
    virtual QCoro::Task<bool> reStart() = 0;
    virtual QCoro::Task<bool> destroyService() = 0;
};

// Core authorisation and leaving the application.
class SystemControl {
public:
    virtual ~SystemControl() = default;
    virtual QCoro::Task<AuthorizeCode> authorizeCore() = 0;
    // Ends the process (closes the main window).
    virtual QCoro::Task<> exit() = 0;
    // Hides the main window; the process keeps running.
    virtual QCoro::Task<> back() = 0;
};

// The home screen's scaffold with its loading bar.
class HomeScaffold {
public:
    virtual ~HomeScaffold() = default;
    // True while the home screen is shown.
    virtual bool isMounted() const = 0;
    // Runs `fn` once, the next time a home screen appears.
    virtual void whenShown(std::function<void()> fn) = 0;
    // Runs `action` with the loading bar on. A failure is shown as a message titled `title`
    // (the catalog's "tip" when none), without waiting for the dialog, and gives false.
    virtual QCoro::Task<bool> loadingRun(const std::function<QCoro::Task<void>()>& action, const std::optional<QString>& title) = 0;
};

// The root navigator, the controller's context and the home page view.
class ControllerView {
public:
    virtual ~ControllerView() = default;
    // Whether the context the controller was built with is still in the widget tree.
    virtual bool isMounted() const = 0;
    virtual bool canPop() const = 0;
    // Pops routes until the first route is on top.
    virtual void popToFirst() = 0;
    virtual void showSnackBar(const QString& text, Millis duration) = 0;
    // The home page view; false when the home screen has not set one.
    virtual bool hasPageController() const = 0;
    // 300 ms, ease-out cubic.
    virtual void animateToPage(int index) = 0;
    virtual void jumpToPage(int index) = 0;
    // Runs `fn` after the current frame has been drawn.
    virtual void addPostFrameCallback(std::function<void()> fn) = 0;
    // The colour-scheme's primary colour as a CSS colour name ("#6750a4").
    virtual QString primaryColorName() const = 0;
};

class WindowControl {
public:
    virtual ~WindowControl() = default;
    // None when the window cannot tell.
    virtual QCoro::Task<std::optional<bool>> isVisible() = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
};

class TrayControl {
public:
    virtual ~TrayControl() = default;
    virtual QCoro::Task<> update(const TrayState& state) = 0;
};

class AutoLaunchControl {
public:
    virtual ~AutoLaunchControl() = default;
    virtual QCoro::Task<> updateStatus(bool isAutoLaunch) = 0;
};

class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    // The manifest of a newer version ("tag_name", "body", "download_url"), none when there is
    // none or the check failed.
    virtual QCoro::Task<std::optional<QVariantMap>> checkForUpdate() = 0;
};

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual QCoro::Task<bool> canLaunchUrl(const QUrl& url) = 0;
    // Opens outside the application; false when it could not.
    virtual QCoro::Task<bool> launchUrl(const QUrl& url) = 0;
};

// The real core behind CoreControl: the facade and, when there is one, its link service.
class ClashCoreControl final : public CoreControl {
public:
    explicit ClashCoreControl(ClashCore& core, ClashService* service = nullptr);

    QCoro::Task<bool> isInit() override;
    QCoro::Task<bool> init() override;
    QCoro::Task<bool> setState(const CoreState& state) override;
    void requestGc() override;
    void startLog() override;
    void stopLog() override;
    QCoro::Task<QString> updateConfig(const UpdateConfigParams& params) override;
    QCoro::Task<QList<Group>> getProxiesGroups() override;
    QCoro::Task<QList<ExternalProvider>> getExternalProviders() override;
    QCoro::Task<QString> changeProxy(const ChangeProxyParams& params) override;
    void closeConnections() override;
    void resetTraffic() override;
    QCoro::Task<Traffic> getTraffic() override;
    QCoro::Task<Traffic> getTotalTraffic() override;
    QCoro::Task<> shutdown() override;
    bool hasService() const override { return m_service != nullptr; }
    QCoro::Task<bool> reStart() override;
    QCoro::Task<bool> destroyService() override;

private:
    ClashCore& m_core;
    ClashService* m_service;
};

// The real system helpers behind SystemControl.
class SystemHelperControl final : public SystemControl {
public:
    explicit SystemHelperControl(System& system);
    QCoro::Task<AuthorizeCode> authorizeCore() override;
    QCoro::Task<> exit() override;
    QCoro::Task<> back() override;

private:
    System& m_system;
};

// Profile files in the data folder's profiles folder.
class AppPathProfilePaths final : public ProfilePaths {
public:
    explicit AppPathProfilePaths(const AppPath& paths) : m_paths(paths) {}
    QCoro::Task<QString> getProfilePath(const QString& id) override;

private:
    const AppPath& m_paths;
};

// The core's check of a configuration text.
class CoreConfigValidator final : public ConfigValidator {
public:
    explicit CoreConfigValidator(ClashCore& core) : m_core(core) {}
    QCoro::Task<QString> validateConfig(const QString& text) override;

private:
    ClashCore& m_core;
};

} // namespace orv
