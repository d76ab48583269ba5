#pragma once

// What the client screens ask of the application controller. The screens never hold the
// controller itself: the composition root hands them an implementation over it, tests a
// recorder. Every call returns at once; the controller finishes the work on its own.

#include "model/Enums.h"

namespace orv {

class ClientOperations {
public:
    virtual ~ClientOperations() = default;

    // true starts the proxy, false stops it.
    virtual void updateStatus(bool isStart) = 0;
    // The outbound mode written into the core-configuration overrides.
    virtual void changeMode(Mode mode) = 0;
    // Shows the navigation entry at `index` of the offered entries; out-of-range does nothing.
    virtual void toPage(int index, bool hasAnimate) = 0;
    // Saves the settings record 600 ms after the last call.
    virtual void savePreferencesDebounce() = 0;
};

} // namespace orv
