// The live chat's web view, started by the chat widget with the link on its standard input and
// output; it ends when that input ends.
#include "ChatViewLink.h"

#include "shell/RendererChoice.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The link's ends move to descriptors of their own that no child inherits: the web engine's
// processes and anything that prints then cannot write into the link or hold it open. Standard
// output becomes standard error; standard input reads nothing.
bool takeLink(int& input, int& output)
{
    input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || output < 0 || empty < 0)
        return false;
    ::dup2(empty, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::close(empty);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    int input = -1;
    int output = -1;
    if (!takeLink(input, output))
        return 2;
    std::signal(SIGPIPE, SIG_IGN); // a widget that is gone shows as a failed write
    // Drawn as the client's window is; the web engine renders through shared GL contexts, which
    // must be asked for before the application object, as must the engine's own set-up.
    if (orv::softwareRendererByDefault())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // The profile's storage stays where the client keeps its data.
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    orv::chatview::ChatViewLink link(input, output);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/ChatView/ChatView.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    link.attach(window);
    return app.exec();
}
