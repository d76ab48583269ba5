#pragma once

// The state the settings screens read and write: the process-wide containers and selectors,
// or those a test hands in. Every settings row, page model and reset reads it here; it is
// the settings screens' one hook for other containers.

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
