#pragma once

// The host side of the desktop program. The host never lets the toolkit or a signal end the
// process: every quit request (the toolkit's quit, which the session manager and a Quit
// command use, and SIGTERM, SIGINT, SIGHUP) is turned into one "shouldTerminate" on the
// window-events channel, and the application library ends the process when its own exit
// sequence is done. Closing the last window leaves the program running. The host also serves
// "launch_at_startup" from the user's autostart entry.

#include "shell/AppLibrary.h"
#include "host/XdgAutostart.h"

#include <QObject>

#include <memory>

class QGuiApplication;
class QSocketNotifier;
class QWindow;

namespace orv::host {

class HostShell : public QObject {
    Q_OBJECT
public:
    HostShell(QGuiApplication& app, HostLink& link, XdgAutostart autostart);
    ~HostShell() override;

    // Reports one quit request to the application; nothing when no listener is installed yet.
    void requestQuit();
    int quitRequestCount() const { return m_quitRequests; }

    // The answer to a "launch_at_startup" call.
    static MethodReply handleLaunchAtStartup(XdgAutostart& autostart, const MethodCall& call);

    // A request to bring the program back (a new launch from the desktop, which the running copy
    // hears through its link socket). Always true; when no window is visible every window is
    // shown, raised and activated. The program's windows are its top-level ones of the window and
    // dialog kinds that the window manager handles (not menus, tool tips or a tray's own window);
    // a minimised one counts as not visible and is restored.
    static bool handleReopen();
    static bool handleReopen(bool hasVisibleWindows, const QList<QWindow*>& windows);
    static QList<QWindow*> programWindows();

signals:
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readSignals();

    QGuiApplication& m_app;
    HostLink& m_link;
    XdgAutostart m_autostart;
    QSocketNotifier* m_signalNotifier = nullptr;
    int m_quitRequests = 0;
};

} // namespace orv::host
