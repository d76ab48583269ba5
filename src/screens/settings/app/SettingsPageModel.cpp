#include "screens/settings/app/SettingsPageModel.h"

#include "screens/settings/SettingsContext.h"

#include "app/PageContext.h"
#include "app/PagePorts.h"
#include "app/Providers.h"
#include "widgets/EngineContext.h"

namespace orv {

SettingsPageModel::SettingsPageModel(QObject* parent) : QObject(parent) {}

SettingsPageModel::SettingsPageModel(const SettingsContext& context, QObject* parent)
    : QObject(parent)
    , m_providers(&settingsProviders(context, *this))
{
}

SettingsPageModel::~SettingsPageModel()
{
    m_active = false;
}

void SettingsPageModel::dispose()
{
    m_active = false;
}

void SettingsPageModel::classBegin()
{
    m_providers = settingsContextOf(*this).providers;
    const PageContext& context = engine::contextOf<PageContext>(*this);
    m_ports = &engine::required(context.ports, *this, "page ports");
    m_settingsPorts = context.settings;
    m_httpProxy = context.httpProxy;
    // Followed once the page has its services: what it builds from its state (the backup
    // page's WebDAV client) is routed as every other client.
    follow();
}

GlobalState& SettingsPageModel::global() const
{
    return engine::required(m_providers, *this, "state containers").global;
}

SettingsPorts& SettingsPageModel::settingsPorts() const
{
    return engine::required(m_settingsPorts, *this, "settings ports");
}

void SettingsPageModel::changeRunning(int delta)
{
    m_running += delta;
    emit runningCountChanged();
}

} // namespace orv
