/*
 * Finds the settings context for a view model's engine and checks its state containers before
 * handing it out; the selectors are not checked here.
 */
#include "screens/settings/SettingsContext.h"

#include "widgets/EngineContext.h"

namespace orv {

const SettingsContext& settingsContextOf(const QObject& viewModel)
{
    const SettingsContext& context = engine::contextOf<SettingsContext>(viewModel);
    (void)settingsProviders(context, viewModel);
    return context;
}

StateProviders& settingsProviders(const SettingsContext& context, const QObject& viewModel)
{
    return engine::required(context.providers, viewModel, "state containers");
}

} // namespace orv
