#include "screens/settings/app/SettingsPageModel.h"

#include "app/PagePorts.h"
#include "app/Providers.h"

namespace orv {

namespace {
StateProviders*& defaultProviders()
{
    static StateProviders* providers = nullptr;
    return providers;
}
} // namespace

void SettingsPageModel::setDefaultProviders(StateProviders* providers)
{
    defaultProviders() = providers;
}

SettingsPageModel::SettingsPageModel(QObject* parent)
    : QObject(parent), m_providers(defaultProviders() ? *defaultProviders() : stateProviders())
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

PagePorts* SettingsPageModel::ports()
{
    return PagePorts::current();
}

void SettingsPageModel::changeRunning(int delta)
{
    m_running += delta;
    emit runningCountChanged();
}

} // namespace orv
