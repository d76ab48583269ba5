#pragma once

// The application settings page's log capture: its switch shows the stored field (the page's
// other switches are plain settings rows), and it is turned on only after the deployment's
// access code was typed; the code itself never leaves this class (it is not logged, stored,
// backed up or shown), and a build without a code turns log capture on without asking.

#include "screens/settings/app/SettingsPageModel.h"

namespace orv {

class ApplicationSettingModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool needsAccessCode READ needsAccessCode CONSTANT)

public:
    explicit ApplicationSettingModel(QObject* parent = nullptr);
    explicit ApplicationSettingModel(const SettingsContext& context, QObject* parent = nullptr);

    bool needsAccessCode() const;

    // Off at once; on only once the access code was accepted (or when none is asked).
    Q_INVOKABLE void turnOffLogs();
    Q_INVOKABLE bool turnOnLogs();
    // Whether `code` is the access code, compared whole and case-sensitively; a right one
    // allows the next turnOnLogs.
    Q_INVOKABLE bool submitAccessCode(const QString& code);

private:
    void storeOpenLogs(bool value);
    bool m_unlocked = false;
};

} // namespace orv
