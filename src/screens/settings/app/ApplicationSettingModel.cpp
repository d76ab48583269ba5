#include "screens/settings/app/ApplicationSettingModel.h"

#include "app/Providers.h"
#include "services/Deployment.h"

namespace orv {

#define ORV_APP_FIELDS(X)                                                                                              \
    X(minimizeOnExit, setMinimizeOnExit)                                                                               \
    X(autoLaunch, setAutoLaunch)                                                                                       \
    X(silentLaunch, setSilentLaunch)                                                                                   \
    X(autoRun, setAutoRun)                                                                                             \
    X(closeConnections, setCloseConnections)                                                                           \
    X(onlyStatisticsProxy, setOnlyStatisticsProxy)                                                                     \
    X(autoCheckUpdate, setAutoCheckUpdate)

ApplicationSettingModel::ApplicationSettingModel(QObject* parent) : SettingsPageModel(parent)
{
    const auto read = [this] {
        const AppSettingProps& s = providers().appSetting.state();
        return Shown{s.minimizeOnExit, s.autoLaunch, s.silentLaunch, s.autoRun, s.openLogs, s.closeConnections,
                     s.onlyStatisticsProxy, s.autoCheckUpdate};
    };
    m_shown = read();
    // Each row hears of its own field only.
    connect(&providers().appSetting, &Observable::changed, this, [this, read] {
        const Shown next = read();
#define ORV_APP_NOTIFY(name, setter)                                                                                   \
    if (next.name != m_shown.name) {                                                                                   \
        m_shown.name = next.name;                                                                                      \
        emit name##Changed();                                                                                          \
    }
        ORV_APP_FIELDS(ORV_APP_NOTIFY)
        ORV_APP_NOTIFY(openLogs, unused)
#undef ORV_APP_NOTIFY
    });
}

#define ORV_APP_ACCESS(name, setter)                                                                                   \
    bool ApplicationSettingModel::name() const { return providers().appSetting.state().name; }                         \
    void ApplicationSettingModel::setter(bool value)                                                                   \
    {                                                                                                                  \
        providers().appSetting.updateState([value](AppSettingProps props) {                                            \
            props.name = value;                                                                                        \
            return props;                                                                                              \
        });                                                                                                            \
    }
ORV_APP_FIELDS(ORV_APP_ACCESS)
#undef ORV_APP_ACCESS

bool ApplicationSettingModel::openLogs() const
{
    return providers().appSetting.state().openLogs;
}

bool ApplicationSettingModel::needsAccessCode() const
{
    return !deployment().logAccessCode.isEmpty();
}

void ApplicationSettingModel::storeOpenLogs(bool value)
{
    providers().appSetting.updateState([value](AppSettingProps props) {
        props.openLogs = value;
        return props;
    });
}

void ApplicationSettingModel::turnOffLogs()
{
    m_unlocked = false;
    storeOpenLogs(false);
}

bool ApplicationSettingModel::turnOnLogs()
{
    if (needsAccessCode() && !std::exchange(m_unlocked, false))
        return false;
    if (!active())
        return false;
    storeOpenLogs(true);
    return true;
}

bool ApplicationSettingModel::submitAccessCode(const QString& code)
{
    const QString& expected = deployment().logAccessCode;
    m_unlocked = !expected.isEmpty() && code == expected;
    return m_unlocked;
}

} // namespace orv
