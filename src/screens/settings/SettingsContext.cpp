#include "screens/settings/SettingsContext.h"

#include "app/Providers.h"
#include "app/Selectors.h"

namespace orv::SettingsContext {

namespace {
StateProviders* g_providers = nullptr;
Selectors* g_selectors = nullptr;
} // namespace

StateProviders& providers()
{
    return g_providers ? *g_providers : stateProviders();
}

Selectors& selectors()
{
    return g_selectors ? *g_selectors : orv::selectors();
}

void use(StateProviders* providers, Selectors* selectors)
{
    g_providers = providers;
    g_selectors = selectors;
}

} // namespace orv::SettingsContext
