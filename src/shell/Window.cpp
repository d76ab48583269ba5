/*
 * Wraps the attached QQuickWindow: set-up, show and hide go down to it, and its events come back
 * as signals. attach() has to precede init(), which does nothing without a window. Until init()
 * has run, the close button is not intercepted.
 */
#include "shell/Window.h"

#include "widgets/Render.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

namespace orv {

Window::Window(QObject* parent) : QObject(parent), m_exit([](int code) { QCoreApplication::exit(code); }) {}

void Window::attach(QQuickWindow* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    connect(window, &QWindow::activeChanged, this, [this] {
        if (!m_window)
            return;
        if (m_window->isActive())
            emit focused();
        else
            emit blurred();
    });
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (state == Qt::WindowMinimized)
            emit minimized();
    });
}

void Window::init(int version, const WindowProps& props)
{
    if (!m_window)
        return;
    m_window->setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    // Sizes are rounded, then raised to the minimum: a stored width of 300.4 becomes 300 and then
    // 380.
    m_window->resize(QSize(qMax(kMinimumWidth, qRound(props.width)), qMax(kMinimumHeight, qRound(props.height))));
    m_titleBarHidden = version > 10;
    m_window->setFlag(Qt::FramelessWindowHint, m_titleBarHidden);
    m_preventClose = true;
}

QCoro::Task<> Window::show()
{
    // Rendering resumes before the window appears, and hide() pauses it before the window goes.
    if (m_render)
        m_render->resume();
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> Window::hide()
{
    if (m_render)
        m_render->pause();
    if (m_window)
        m_window->hide();
    co_return;
}

QCoro::Task<> Window::close()
{
    // The default exit only tells the event loop to stop and then returns, so this task still
    // completes.
    m_exit(0);
    co_return;
}

QCoro::Task<std::optional<bool>> Window::isVisible()
{
    // No window gives nullopt, which callers can tell from false for a hidden one.
    if (!m_window)
        co_return std::nullopt;
    co_return m_window->isVisible();
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Close:
            if (m_preventClose) {
                // The close button only reports; the window manager decides.
                event->ignore();
                emit closeRequested();
                // Returning true keeps the event from the window, which therefore stays open.
                return true;
            }
            break;
        case QEvent::Move:
            emit moved(m_window->position());
            break;
        case QEvent::Resize:
            emit resized(m_window->size());
            break;
        default:
            break;
        }
    }
    // Moves, resizes and closes that are not prevented are only observed; the window still handles
    // them itself.
    return QObject::eventFilter(watched, event);
}

} // namespace orv
