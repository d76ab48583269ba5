#pragma once

// The controller's update check and deep links: a release manifest shown and its download opened,
// and install links from other launches offered as a new profile.

#include "app/ControllerPorts.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/controller/ControllerSupport.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orv {

class LinkManager;
class ProfileOperations;

struct UpdatesAndLinksDeps {
    ControllerView* view = nullptr;
    UpdateChecker* updateChecker = nullptr; // none: no automatic check
    UrlLauncher* urlLauncher = nullptr;     // none: no download is opened
    LinkManager* linkManager = nullptr;     // none: no links are listened for
    CatalogText catalogText;
};

class UpdatesAndLinks {
public:
    // The profile operations add the profile an install link names.
    UpdatesAndLinks(StateProviders& providers, ProfileOperations& profiles, UpdatesAndLinksDeps deps);

    QCoro::Task<> autoCheckUpdate();
    QCoro::Task<> checkUpdateResultHandle(const std::optional<QVariantMap>& data, bool handleError = false);
    void initLink();

    static bool isWebUrl(const QString& url);

private:
    QCoro::Task<> handleInstallLink(const QString& url);
    QString catalog(const QString& key) const { return catalogOr(m_deps.catalogText, key); }

    StateProviders& m_providers;
    GlobalState& m_global;
    ProfileOperations& m_profiles;
    UpdatesAndLinksDeps m_deps;
};

} // namespace orv
