#pragma once

// What the account, commerce, profile and settings pages ask of the application: named routes,
// the home snack bar, the controller's profile, core and update operations, backup and
// recovery, geo data and the files of the home folder. The shell implements it once over the
// controller, the core and the window; tests fill it with a recorder. Pages are handed it in
// their PageContext.

#include "model/CoreMessages.h"
#include "model/Enums.h"
#include "model/Profile.h"
#include "model/TimerSource.h"
#include "model/ViewState.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace orv {

// The look of a snack bar: plain, the theme's error colour, the success green (0xFF4CAF50)
// or the red (0xFFF44336).
enum class SnackTone { plain, error, success, red };

class PagePorts {
public:
    virtual ~PagePorts() = default;

    // Routes of the root navigator (see the route table). pushNamed completes when the page is
    // closed: with the value it was closed with, or none.
    virtual QCoro::Task<std::optional<QVariant>> pushNamed(const QString& route, const QVariant& argument = {}) = 0;
    // Opens the route with every other route removed; open sheets and dialogs close too.
    virtual void replaceNamed(const QString& route, const QVariant& argument = {}) = 0;

    // A floating snack bar of the home screen's messenger.
    virtual void showSnackBar(const QString& text, Millis duration, SnackTone tone = SnackTone::plain) = 0;

    // AppController.updateTray, started without waiting.
    virtual void updateTray() = 0;
    // AppController.toPage: an index into the offered navigation items.
    virtual void toPage(int index, bool hasAnimate) = 0;
    virtual QCoro::Task<> restartCore() = 0;
    virtual void updateClashConfigDebounce() = 0;
    // Saves the settings record 600 ms after the last call.
    virtual void savePreferencesDebounce() {}
    // Downloads the profile again; throws the download's failure.
    virtual QCoro::Task<> updateProfile(const Profile& profile) = 0;
    // The current profile of the settings, none when no profile is current.
    virtual std::optional<Profile> currentProfile() = 0;
    // The id of the profile added from the URL; none when it could not be added (the failure
    // has been shown) or the home screen is not there.
    virtual QCoro::Task<std::optional<QString>> addProfileFormURL(const QString& url) = 0;

    // The manifest of a newer version, none when the installed one is current. Unlike the
    // sign-in page's check, a failed check throws its failure.
    virtual QCoro::Task<std::optional<QVariantMap>> checkForUpdateOrThrow() = 0;
    // AppController.checkUpdateResultHandle; with `handleError`, no manifest says "latest".
    virtual void checkUpdateResultHandle(const std::optional<QVariantMap>& data, bool handleError) = 0;

    // AppController.backupData and recoveryData; failures reach the caller.
    virtual QCoro::Task<QByteArray> backupData() = 0;
    virtual QCoro::Task<> recoveryData(const QByteArray& bytes, RecoveryOption option) = 0;

    // Asks the core to fetch one geo database again: "" on success, else the core's message.
    virtual QCoro::Task<QString> updateGeoData(const UpdateGeoDataParams& params) = 0;
    // Size and modification time of a file in the home folder, none when it is missing or
    // unreadable. A name that leads out of the home folder is refused with a failure.
    virtual QCoro::Task<std::optional<FileInfo>> homeFileInfo(const QString& fileName) = 0;
};

// The file `fileName` inside `folder`: its size and modification time, none when it is missing
// or unreadable. A name that leads outside the folder (an absolute path, "..", or a link that
// points elsewhere) throws instead.
std::optional<FileInfo> fileInfoInFolder(const QString& folder, const QString& fileName);

} // namespace orv
