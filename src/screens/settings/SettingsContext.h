#pragma once

// The state the settings screens read and write: the process-wide containers and selectors,
// or those a test hands in.

namespace orv {

class Selectors;
class StateProviders;

namespace SettingsContext {
StateProviders& providers();
Selectors& selectors();
// Null restores the process-wide ones; the selectors must be built over the providers.
void use(StateProviders* providers, Selectors* selectors = nullptr);
} // namespace SettingsContext

} // namespace orv
