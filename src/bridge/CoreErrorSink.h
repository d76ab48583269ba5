#pragma once

// Where the core link reports a failure that the user must see and that needs the core
// restarted. The application controller implements it (notice + restartCore).

#include <QString>

namespace orv {

class CoreErrorSink {
public:
    virtual ~CoreErrorSink() = default;
    // Shows the text as a notice.
    virtual void showNotice(const QString& text) = 0;
    // Restarts the core, initialises it again and resumes the running state.
    virtual void restartCore() = 0;
};

} // namespace orv
