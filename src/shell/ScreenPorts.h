/*
 * Gathers the separate port interfaces into one object, so that each screen depends on its own
 * small interface while the work behind them is shared. Construction takes the core, the update
 * client and the home tracker; the controller and the hot-key manager follow through setters.
 * Where two interfaces ask for the same operation with different arguments, both overloads are
 * declared here and lead to the same target.
 */
#pragma once

// The screens' view of the application: every port a screen declares, implemented once over
// the application controller, the core and the update client, and made current while it lives.

#include "app/ControllerPorts.h"
#include "app/PagePorts.h"
#include "screens/client/ClientOperations.h"
#include "screens/client/import/ImportPorts.h"
#include "screens/client/live/LivePorts.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/proxies/ProxyActions.h"
#include "screens/panel/login/LoginPorts.h"
#include "screens/panel/subscription/SubscriptionCardPorts.h"
#include "screens/settings/app/SettingsPorts.h"

namespace orv {

class AppController;
class HotKeyManager;
class ClashCore;
class HomeTracker;
class Interaction;
class Request;

// Holds only references and plain pointers to its collaborators and owns none of them, so they
// must outlive their use here. It cannot be copied, as screens keep references to its interfaces.
class ScreenPorts final : public LoginPorts,
                          public ImportPorts,
                          public SubscriptionCardPorts,
                          public ClientOperations,
                          public ProxyActions,
                          public LivePorts,
                          public ProfileActions,
                          public UpdateChecker,
                          public UrlLauncher,
                          public HomeScaffold,
                          public PagePorts,
                          public SettingsPorts {
public:
    // `downloads` makes the update checks; `homes` tells whether a home screen is there.
    ScreenPorts(ClashCore& core, Interaction* interaction, Request& downloads, HomeTracker& homes);
    ~ScreenPorts() override;
    ScreenPorts(const ScreenPorts&) = delete;
    ScreenPorts& operator=(const ScreenPorts&) = delete;

    // Returns a mutable tracker from a const method, because the member is a reference and
    // constness does not extend to what it refers to.
    HomeTracker& homes() const { return m_homes; }

    // The controller is built after the ports it is handed; calls before then do nothing.
    void setController(AppController* controller);

    // Update check (sign-in and controller).
    QCoro::Task<std::optional<QVariantMap>> checkForUpdate() override;
    // Fire and forget, as is checkUpdateResultHandle: neither returns anything to wait for.
    void updateTray() override;
    void checkUpdateResultHandle(const QVariantMap& data, bool handleError) override;

    // The remaining pages.
    QCoro::Task<std::optional<QVariant>> pushNamed(const QString& route, const QVariant& argument) override;
    // Gives no result back, in contrast to pushNamed, whose task ends with the page's answer.
    void replaceNamed(const QString& route, const QVariant& argument) override;
    void showSnackBar(const QString& text, Millis duration, SnackTone tone) override;
    QCoro::Task<> restartCore() override;
    void updateClashConfigDebounce() override;
    std::optional<Profile> currentProfile() override;
    QCoro::Task<std::optional<QString>> addProfileFormURL(const QString& url) override;
    // For callers that report failures themselves; checkForUpdate hides them as an empty result.
    QCoro::Task<std::optional<QVariantMap>> checkForUpdateOrThrow() override;
    // The overload for a result that may be missing. An argument that is already a QVariantMap
    // selects the other one, being the exact match.
    void checkUpdateResultHandle(const std::optional<QVariantMap>& data, bool handleError) override;
    // Throws std::runtime_error through its task when no controller is set, and recoveryData does
    // likewise. Callers need to handle this along with the failures of the work itself.
    QCoro::Task<QByteArray> backupData() override;
    QCoro::Task<> recoveryData(const QByteArray& bytes, RecoveryOption option) override;
    // The returned text comes from the core unchanged, so its meaning is the core's to define.
    QCoro::Task<QString> updateGeoData(const UpdateGeoDataParams& params) override;
    QCoro::Task<std::optional<FileInfo>> homeFileInfo(const QString& fileName) override;

    // Settings pages.
    QCoro::Task<> flushClashConfig() override;
    void updateOrAddHotKeyAction(const HotKeyAction& binding) override;
    // A suspended state stays until it is set back with false, so each true needs a matching call.
    void setHotKeysSuspended(bool suspended) override;
    // The manager the recorder suspends; none: nothing is suspended.
    void setHotKeyManager(HotKeyManager* manager) { m_hotKeys = manager; }

    // Import.
    QList<Profile> profiles() override;
    // No value means that no profile is selected.
    std::optional<QString> currentProfileId() override;
    QCoro::Task<> deleteProfile(const QString& id) override;
    QCoro::Task<> addProfile(const Profile& profile) override;
    QCoro::Task<> addProfile(const Profile& profile, const QStringList& replacing) override;
    // Changes the selection only; it neither adds the profile nor applies it through the
    // controller.
    void setCurrentProfile(const QString& id) override;
    QCoro::Task<> updateGroups() override;
    QList<NavigationItem> navigationItems() override;
    void toPage(int index) override;

    // Profile screens (the shared ones above serve them too).
    void setProfile(const Profile& profile) override;
    void setProfiles(const QList<Profile>& profiles) override;
    void setProfileAndAutoApply(const Profile& profile) override;
    QCoro::Task<> addProfileFormFile() override;
    QCoro::Task<> addProfileFormQrCode() override;

    // Client screens.
    void updateStatus(bool isStart) override;
    void changeMode(Mode mode) override;
    // An index refers to a page position as the controller understands it; no range check is made
    // here.
    void toPage(int index, bool hasAnimate) override;
    void savePreferencesDebounce() override;

    // Proxy screens.
    std::optional<QString> getSelectedProxyName(const QString& groupName) override;
    void updateCurrentSelectedMap(const QString& groupName, const QString& proxyName) override;
    QCoro::Task<> changeProxy(const QString& groupName, const QString& proxyName) override;
    // Returns at once and leaves the timing to the controller, whereas the task of changeProxy can
    // be awaited.
    void changeProxyDebounce(const QString& groupName, const QString& proxyName) override;
    std::optional<QString> getCurrentGroupName() override;
    void updateCurrentGroupName(const QString& groupName) override;
    // Returned by value, so changing the list does not touch the application's groups.
    QList<Group> getCurrentGroups() override;
    QCoro::Task<> updateProfile(const Profile& profile) override;
    ProxyCardState getProxyCardState(const QString& proxyName) override;
    QString getRealTestUrl(const std::optional<QString>& testUrl) override;
    QList<Proxy> getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl) override;
    void setDelay(const Delay& delay) override;
    void addSortNum() override;
    QCoro::Task<Delay> getDelay(const QString& url, const QString& proxyName) override;
    void showNotifier(const QString& text) override;

    // Live views.
    QCoro::Task<std::optional<QList<Connection>>> getConnections() override;
    // Sent straight to the core with no confirmation; a fresh getConnections shows the outcome.
    void closeConnection(const QString& id) override;
    void closeConnections() override;
    QCoro::Task<bool> exportLogs() override;

    // Links, through the link opener.
    QCoro::Task<bool> canLaunchUrl(const QUrl& url) override;
    QCoro::Task<bool> launchUrl(const QUrl& url) override;

    // The home screen, for the controller.
    bool isMounted() const override;
    // Waits for the next home model, even if one is already there, and calls the function at most
    // once.
    void whenShown(std::function<void()> fn) override;
    // True only when the action ran to its end without throwing. The task finishes without waiting
    // for a failure dialog to be closed.
    QCoro::Task<bool> loadingRun(const std::function<QCoro::Task<void>()>& action,
                                 const std::optional<QString>& title) override;

private:
    // References, so these three must exist before this object and remain for its whole life.
    ClashCore& m_core;
    Request& m_downloads;
    HomeTracker& m_homes;
    // May be null: notices are then dropped and failed runs show no dialog.
    Interaction* m_interaction = nullptr;
    // Null until setController, which is why each use tests it.
    AppController* m_controller = nullptr;
    // Set apart from the controller, so either can be present without the other.
    HotKeyManager* m_hotKeys = nullptr;
};

} // namespace orv
