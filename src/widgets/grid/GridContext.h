#pragma once

// What the grids of an engine are built over: the timer source of their saves and of the
// debounced hand-over while dragging. The composition hands its engine the run's, a test its own;
// a grid QML makes reads its engine's in classBegin().

namespace orv {

class TimerSource;

struct GridContext {
    TimerSource* timers = nullptr;
};

} // namespace orv
