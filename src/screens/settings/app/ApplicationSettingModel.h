#pragma once

// The application settings page: eight switches over the application settings record, each
// telling only of its own field. Log capture is turned on only after the deployment's access
// code was typed; the code itself never leaves this class (it is not logged, stored, backed
// up or shown), and a build without a code turns log capture on without asking.

#include "screens/settings/app/SettingsPageModel.h"

namespace orv {

class ApplicationSettingModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool minimizeOnExit READ minimizeOnExit WRITE setMinimizeOnExit NOTIFY minimizeOnExitChanged)
    Q_PROPERTY(bool autoLaunch READ autoLaunch WRITE setAutoLaunch NOTIFY autoLaunchChanged)
    Q_PROPERTY(bool silentLaunch READ silentLaunch WRITE setSilentLaunch NOTIFY silentLaunchChanged)
    Q_PROPERTY(bool autoRun READ autoRun WRITE setAutoRun NOTIFY autoRunChanged)
    Q_PROPERTY(bool openLogs READ openLogs NOTIFY openLogsChanged)
    Q_PROPERTY(bool closeConnections READ closeConnections WRITE setCloseConnections NOTIFY closeConnectionsChanged)
    Q_PROPERTY(bool onlyStatisticsProxy READ onlyStatisticsProxy WRITE setOnlyStatisticsProxy NOTIFY onlyStatisticsProxyChanged)
    Q_PROPERTY(bool autoCheckUpdate READ autoCheckUpdate WRITE setAutoCheckUpdate NOTIFY autoCheckUpdateChanged)
    Q_PROPERTY(bool needsAccessCode READ needsAccessCode CONSTANT)

public:
    explicit ApplicationSettingModel(QObject* parent = nullptr);

#define ORV_APP_SWITCH(name, setter)                                                                                   \
    bool name() const;                                                                                                 \
    void setter(bool value);
    ORV_APP_SWITCH(minimizeOnExit, setMinimizeOnExit)
    ORV_APP_SWITCH(autoLaunch, setAutoLaunch)
    ORV_APP_SWITCH(silentLaunch, setSilentLaunch)
    ORV_APP_SWITCH(autoRun, setAutoRun)
    ORV_APP_SWITCH(closeConnections, setCloseConnections)
    ORV_APP_SWITCH(onlyStatisticsProxy, setOnlyStatisticsProxy)
    ORV_APP_SWITCH(autoCheckUpdate, setAutoCheckUpdate)
#undef ORV_APP_SWITCH
    bool openLogs() const;
    bool needsAccessCode() const;

    // Off at once; on only once the access code was accepted (or when none is asked).
    Q_INVOKABLE void turnOffLogs();
    Q_INVOKABLE bool turnOnLogs();
    // Whether `code` is the access code, compared whole and case-sensitively; a right one
    // allows the next turnOnLogs.
    Q_INVOKABLE bool submitAccessCode(const QString& code);

signals:
    void minimizeOnExitChanged();
    void autoLaunchChanged();
    void silentLaunchChanged();
    void autoRunChanged();
    void openLogsChanged();
    void closeConnectionsChanged();
    void onlyStatisticsProxyChanged();
    void autoCheckUpdateChanged();

private:
    void storeOpenLogs(bool value);
    struct Shown {
        bool minimizeOnExit, autoLaunch, silentLaunch, autoRun, openLogs, closeConnections, onlyStatisticsProxy,
            autoCheckUpdate;
    };
    Shown m_shown{};
    bool m_unlocked = false;
};

} // namespace orv
