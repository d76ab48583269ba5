#pragma once

// What the settings screens are built over: the state containers their rows, page models and
// resets read and write, and the selectors the tools page follows. The composition hands its
// engine the product's, a test its own; a row or model QML makes reads its engine's in
// classBegin(), one a test makes is handed it.

class QObject;

namespace orv {

class Selectors;
class StateProviders;

// The selectors are built over the containers.
struct SettingsContext {
    StateProviders* providers = nullptr;
    Selectors* selectors = nullptr;
};

// The context of the engine that made `viewModel`; none, or one without containers, stops the
// process.
const SettingsContext& settingsContextOf(const QObject& viewModel);
// The containers of `context` for `viewModel`; none stops the process.
StateProviders& settingsProviders(const SettingsContext& context, const QObject& viewModel);

} // namespace orv
