#pragma once

// What the system helpers and the controller need of the main window: show it, hide it, ask
// whether it is visible, close it (which ends the process with exit code 0). The desktop shell
// provides the real one; without a window the headless service quits the event loop on close
// and treats the rest as done.

#include <QCoroTask>

#include <optional>

namespace orv {

class WindowService {
public:
    virtual ~WindowService() = default;
    virtual QCoro::Task<> close() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> show() { co_return; }
    // None when there is no window to ask.
    virtual QCoro::Task<std::optional<bool>> isVisible() { co_return std::nullopt; }
};

class HeadlessWindowService final : public WindowService {
public:
    QCoro::Task<> close() override;
    QCoro::Task<> hide() override;
};

} // namespace orv
