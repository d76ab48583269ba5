#pragma once

// What the subscription import needs of the application controller and the home screen: the
// stored profiles, the profile operations, the proxy-group reload and the page switch. The
// application hands the real controller in the pages' context; tests hand recorders.

#include "model/Profile.h"
#include "model/ViewState.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

class ImportPorts {
public:
    virtual ~ImportPorts() = default;
    // globalState.config.profiles and currentProfileId.
    virtual QList<Profile> profiles() = 0;
    virtual std::optional<QString> currentProfileId() = 0;
    // AppController.deleteProfile: removes the profile and its files; a removed current profile
    // hands over to the first remaining one, or to none (and the proxy stops).
    virtual QCoro::Task<> deleteProfile(const QString& id) = 0;
    // AppController.addProfile: stores it; it becomes current when none is. The profiles
    // `replacing` names go right after, so their labels do not push the new one aside.
    virtual QCoro::Task<> addProfile(const Profile& profile, const QStringList& replacing) = 0;
    // currentProfileIdProvider: makes the stored profile with this id the current one.
    virtual void setCurrentProfile(const QString& id) = 0;
    // AppController.updateGroups: logs and swallows its own failures.
    virtual QCoro::Task<> updateGroups() = 0;
    // homeStateProvider's navigation items, and AppController.toPage (not animated).
    virtual QList<NavigationItem> navigationItems() = 0;
    virtual void toPage(int index) = 0;
};

} // namespace orv
