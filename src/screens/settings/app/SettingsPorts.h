#pragma once

// What the application's own settings pages ask of the application beyond the page ports:
// the hot-key bindings and their registration, and the configuration push a geo-data fetch
// depends on. The shell implements it over the controller and the hot-key manager; pages
// are handed it in their PageContext.

#include "model/SettingsProps.h"

#include <QCoroTask>

namespace orv {

class SettingsPorts {
public:
    virtual ~SettingsPorts() = default;

    // Sends a configuration push that still waits for its debounce now, so that a request
    // that depends on it (a geo-data fetch right after an address edit) sees the new settings.
    virtual QCoro::Task<> flushClashConfig() = 0;
    // AppController.updateOrAddHotKeyAction.
    virtual void updateOrAddHotKeyAction(const HotKeyAction& binding) = 0;
    // While the recorder is open the global keys are released, so that every key reaches it;
    // lifting the suspension registers the stored bindings again.
    virtual void setHotKeysSuspended(bool suspended) = 0;
};

} // namespace orv
