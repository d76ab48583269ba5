#pragma once

// What the profile screens ask of the application controller: the stored profiles and the
// current one, storing, ordering, deleting and downloading profiles, and the three ways of
// adding one. The shell implements it over the controller; tests hand in a recorder.

#include "model/Profile.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

class ProfileActions {
public:
    virtual ~ProfileActions() = default;

    virtual QList<Profile> profiles() = 0;
    virtual std::optional<QString> currentProfileId() = 0;
    // currentProfileIdProvider: the controller switches to and applies that profile.
    virtual void setCurrentProfile(const QString& id) = 0;
    // Stores it; it becomes current when none is.
    virtual QCoro::Task<> addProfile(const Profile& profile) = 0;
    // Replaces the stored profile with the same id (appends it when absent).
    virtual void setProfile(const Profile& profile) = 0;
    // Replaces the whole list; its order is the display order.
    virtual void setProfiles(const QList<Profile>& profiles) = 0;
    // Stores it and re-applies it silently when it is the current profile.
    virtual void setProfileAndAutoApply(const Profile& profile) = 0;
    // Removes it and its files; a removed current profile hands over to the first remaining one
    // (or to none, which stops the proxy).
    virtual QCoro::Task<> deleteProfile(const QString& id) = 0;
    // Downloads the profile again and stores it; throws the download's failure.
    virtual QCoro::Task<> updateProfile(const Profile& profile) = 0;
    // The id of the added profile; none when nothing was added (the failure has been shown).
    virtual QCoro::Task<std::optional<QString>> addProfileFormURL(const QString& url) = 0;
    virtual QCoro::Task<> addProfileFormFile() = 0;
    virtual QCoro::Task<> addProfileFormQrCode() = 0;
};

} // namespace orv
