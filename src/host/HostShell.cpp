/*
 * Funnels every way of ending the program into requestQuit and answers the channel calls that come
 * in through the link. The signal handler only puts a byte into a pipe; a notifier on the event
 * loop reads it back and makes the request from ordinary code, while the toolkit's quit event is
 * caught by an event filter. The constructor hooks the shell into the link and the application,
 * and the destructor unhooks it, so both must outlive the shell.
 */
#include "host/HostShell.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QVariantMap>
#include <QWindow>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace orv::host {

using namespace Qt::StringLiterals;

namespace {

const QString kLaunchChannel = u"launch_at_startup"_s;
const QString kWindowExtChannel = u"window_ext"_s;

// Signals are handed from the handler to the event loop through a pipe: one byte per signal.
int g_signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signo)
{
    // The interrupted code may be about to read errno after a call of its own, so the write must
    // not leave its own value there.
    const int saved = errno;
    const char byte = char(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool installSignalPipe()
{
    if (g_signalPipe[0] >= 0)
        return true;
    // The pipe comes before the handlers, so a handler cannot run with descriptor -1. Non-blocking
    // matters at both ends: a full pipe drops the byte instead of stalling the handler, and the
    // reader can drain until nothing is left.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
    return true;
}

} // namespace

HostShell::HostShell(QGuiApplication& app, HostLink& link, XdgAutostart autostart)
    : m_app(app), m_link(link), m_autostart(std::move(autostart))
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_app.installEventFilter(this);
    if (installSignalPipe()) {
        m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &HostShell::readSignals);
    }
    m_link.reopen = [] { (void)handleReopen(); };
    m_link.callHost = [this](const QString& channel, const MethodCall& call) {
        if (channel == kLaunchChannel)
            return handleLaunchAtStartup(m_autostart, call);
        return MethodReply::notImplemented();
    };
}

HostShell::~HostShell()
{
    // callHost captures this shell, so it must not stay in the link once the shell is gone.
    m_link.callHost = {};
    m_link.reopen = {};
    m_app.removeEventFilter(this);
}

void HostShell::requestQuit()
{
    ++m_quitRequests;
    emit quitRequested();
    // Before the application has installed its side the request is dropped, like a quit
    // that arrives before the window-events plug-in exists.
    if (m_link.callApp)
        m_link.callApp(kWindowExtChannel, MethodCall{u"shouldTerminate"_s, {}});
}

void HostShell::readSignals()
{
    char bytes[64];
    // Drains the pipe, stopping at the first read that returns no bytes or fails, as an empty pipe
    // does. Each byte is one request whatever its value: two SIGTERM and one SIGINT waiting here
    // make three calls.
    for (;;) {
        const ssize_t n = ::read(g_signalPipe[0], bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            requestQuit();
    }
}

bool HostShell::eventFilter(QObject* watched, QEvent* event)
{
    // The toolkit's quit (a Quit command, the session manager's end of session) would close
    // every window and leave the loop: it is cancelled and reported instead.
    if (watched == &m_app && event->type() == QEvent::Quit) {
        event->ignore();
        requestQuit();
        // Returning true keeps the event from the application's own handler.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

MethodReply HostShell::handleLaunchAtStartup(XdgAutostart& autostart, const MethodCall& call)
{
    if (call.method == u"launchAtStartupIsEnabled"_s)
        return MethodReply::success(autostart.isEnabled());
    if (call.method == u"launchAtStartupSetEnabled"_s) {
        if (call.arguments.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = call.arguments.toMap();
            const QVariant value = map.value(u"setEnabledValue"_s);
            // Only a boolean switches; anything else leaves the registration as it is.
            if (value.typeId() == QMetaType::Bool)
                autostart.setEnabled(value.toBool());
        }
        return MethodReply::success();
    }
    return MethodReply::notImplemented();
}

QList<QWindow*> HostShell::programWindows()
{
    QList<QWindow*> out;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The whole type is compared, since Qt::Popup and Qt::Tool also contain the Qt::Window bit
        // and would pass a flag test.
        const Qt::WindowType type = window->type();
        if ((type == Qt::Window || type == Qt::Dialog) && !window->flags().testFlag(Qt::BypassWindowManagerHint))
            out.append(window);
    }
    return out;
}

bool HostShell::handleReopen()
{
    const QList<QWindow*> windows = programWindows();
    bool visible = false;
    for (const QWindow* window : windows)
        visible = visible || (window->isVisible() && window->visibility() != QWindow::Minimized);
    return handleReopen(visible, windows);
}

bool HostShell::handleReopen(bool hasVisibleWindows, const QList<QWindow*>& windows)
{
    if (hasVisibleWindows)
        return true;
    for (QWindow* window : windows) {
        if (!window->isVisible())
            window->setVisible(true);
        // Only the minimised bit is cleared, so a window that was maximised before comes back
        // maximised.
        if (window->windowStates().testFlag(Qt::WindowMinimized))
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->raise();
        window->requestActivate();
    }
    return true;
}

} // namespace orv::host
