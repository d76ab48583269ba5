#pragma once

// What the client screens are built over: the state containers and selectors they read, the
// controller operations they call and the timer source of their delays. The composition hands
// its engine the product's, a test its own; a view-model QML makes reads its engine's in
// classBegin(), one a test makes is handed it.

class QObject;

namespace orv {

class ClientOperations;
class HomeTracker;
class Selectors;
class StateProviders;
class TimerSource;

// The containers, selectors and timer source are required; without operations (no controller)
// the calls are dropped.
struct ClientContext {
    StateProviders* providers = nullptr;
    Selectors* selectors = nullptr;
    ClientOperations* operations = nullptr;
    TimerSource* timers = nullptr;
    // Where the home models join the live home screens the shell follows; required by them.
    HomeTracker* homes = nullptr;
};

// The context of the engine that made `viewModel`; none, or one without containers, selectors
// or timer source, stops the process.
const ClientContext& clientContextOf(const QObject& viewModel);
// `context` for `viewModel`, checked as above.
const ClientContext& checkedClientContext(const ClientContext& context, const QObject& viewModel);

} // namespace orv
