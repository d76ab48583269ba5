#pragma once

// What the system helpers need of the main window: close it (which ends the process with exit
// code 0) or hide it. The desktop shell provides the real one; without a window the headless
// service quits the event loop and treats hiding as done.

#include <QCoroTask>

namespace orv {

class WindowService {
public:
    virtual ~WindowService() = default;
    virtual QCoro::Task<> close() = 0;
    virtual QCoro::Task<> hide() = 0;
};

class HeadlessWindowService final : public WindowService {
public:
    QCoro::Task<> close() override;
    QCoro::Task<> hide() override;
};

} // namespace orv
