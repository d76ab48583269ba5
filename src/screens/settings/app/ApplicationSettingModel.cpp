#include "screens/settings/app/ApplicationSettingModel.h"

#include "app/Providers.h"
#include "services/Deployment.h"

namespace orv {

ApplicationSettingModel::ApplicationSettingModel(QObject* parent) : SettingsPageModel(parent) {}

ApplicationSettingModel::ApplicationSettingModel(const SettingsContext& context, QObject* parent)
    : SettingsPageModel(context, parent)
{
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
