#pragma once

// What the sign-in page needs of the application controller and the update check. The
// application hands the real controller and update client in the pages' context; tests hand
// recorders.

#include <QCoroTask>
#include <QVariantMap>

#include <optional>

namespace orv {

class LoginPorts {
public:
    virtual ~LoginPorts() = default;
    // Request.checkForUpdate: the manifest of a newer version, none when the installed one is
    // current. May throw; a failure counts as "no update".
    virtual QCoro::Task<std::optional<QVariantMap>> checkForUpdate() = 0;
    // AppController.updateTray, started without waiting.
    virtual void updateTray() = 0;
    // AppController.checkUpdateResultHandle: the new-version dialog for a manifest.
    virtual void checkUpdateResultHandle(const QVariantMap& data, bool handleError) = 0;
};

} // namespace orv
