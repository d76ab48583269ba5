#pragma once

// The controller's profile operations: profiles added (from a web address, a file or a QR code),
// stored, updated when due, deleted with their files, and the profiles page shown for them.

#include "app/ControllerPorts.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "app/controller/ControllerSupport.h"

#include "model/Profile.h"
#include "model/ProfileServices.h"
#include "model/TimerSource.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orv {

class AppPath;
class CoreSync;
class Picker;
class PlatformToggles;

struct ProfileOperationsDeps {
    AppPath* appPath = nullptr;           // required
    HomeScaffold* homeScaffold = nullptr; // none: the home screen is never shown
    ControllerView* view = nullptr;
    Picker* picker = nullptr;        // none: nothing is picked
    ProfileServices profileServices; // the downloader, validator and paths required
    TimerSource* timers = nullptr;   // required
    WallClock now;
    CatalogText catalogText;
};

class ProfileOperations {
public:
    // The core sync applies a changed current profile; the toggles show the profiles page.
    ProfileOperations(StateProviders& providers, Selectors& selectors, CoreSync& coreSync, PlatformToggles& toggles,
                      ProfileOperationsDeps deps);

    QCoro::Task<> addProfile(const Profile& profile, const QStringList& replacing = {});
    void setProfile(const Profile& profile);
    void setProfiles(const QList<Profile>& profiles);
    void setProfileAndAutoApply(const Profile& profile);
    QCoro::Task<> deleteProfile(const QString& id);
    QCoro::Task<> clearEffect(const QString& id);
    QCoro::Task<> updateProfile(const Profile& profile);
    QCoro::Task<> autoUpdateProfiles();
    QCoro::Task<std::optional<QString>> addProfileFormURL(const QString& url);
    QCoro::Task<> addProfileFormFile();
    QCoro::Task<> addProfileFormQrCode();
    void toProfiles();

private:
    QCoro::Task<> downloadProfile(const QString& url, std::optional<Profile>* out);
    QCoro::Task<> saveProfileFile(const QString& name, const QByteArray& bytes, std::optional<Profile>* out);
    // A web address confirmed while no home screen is shown waits for the next one.
    void addWhenHomeShown(const QString& url);
    TimerSource& timers() const { return requiredTimers(m_deps.timers); }
    QString catalog(const QString& key) const { return catalogOr(m_deps.catalogText, key); }
    QDateTime now() const { return nowOr(m_deps.now); }

    StateProviders& m_providers;
    Selectors& m_selectors;
    GlobalState& m_global;
    CoreSync& m_coreSync;
    PlatformToggles& m_toggles;
    ProfileOperationsDeps m_deps;
    QStringList m_waitingUrls;
    // Tells a home screen that appears after this object went not to call it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace orv
