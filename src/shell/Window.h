#pragma once

// The main window's services: start-up set-up (size from the settings, minimum size, title bar,
// close prevention), show, hide, close and visibility. It also turns the window's own events
// (close button, focus, minimise, move, resize) into signals for the window manager.

#include "app/ControllerPorts.h"
#include "bridge/WindowService.h"
#include "model/Config.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>

namespace orv {

class Render;

class Window : public QObject, public WindowService, public WindowControl {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 380;
    static constexpr int kMinimumHeight = 500;

    // Exits the event loop with this code on close; tests replace it.
    using Exit = std::function<void(int code)>;

    explicit Window(QObject* parent = nullptr);

    void attach(QQuickWindow* window);
    QQuickWindow* window() const { return m_window; }
    void setRender(Render* render) { m_render = render; }
    void setExit(Exit exit) { m_exit = std::move(exit); }

    // Size and minimum size, the title bar for the system version (hidden from 11 on, where the
    // window header takes its place), then close prevention. The position is the system's.
    void init(int version, const WindowProps& props);
    bool closePrevented() const { return m_preventClose; }
    bool titleBarHidden() const { return m_titleBarHidden; }

    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    // Ends the process with exit code 0.
    QCoro::Task<> close() override;
    QCoro::Task<std::optional<bool>> isVisible() override;

signals:
    void closeRequested();
    void focused();
    void blurred();
    void minimized();
    void moved(QPoint position);
    void resized(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
    Render* m_render = nullptr;
    Exit m_exit;
    bool m_preventClose = false;
    bool m_titleBarHidden = false;
};

} // namespace orv
