#include "shell/AppLibrary.h"

#include "bridge/CoreLink.h"
#include "model/TimerSource.h"
#include "shell/Composition.h"

#include <QApplication>

#include <memory>

namespace orv {

int runApp(int argc, char** argv, HostLink* host)
{
    // The host normally made the application object; a library started on its own makes one.
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance())
        own = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    Composition::Options options;
    options.arguments = QCoreApplication::arguments();
    options.version = QStringLiteral(ORVANE_VERSION);
    options.host = host;
    // Every timer of the run waits on the event loop.
    QtTimerSource timers;
    options.timers = &timers;
    // The run's core link outlives the composition it is handed to.
    CoreLink core(timers);
    options.coreLink = &core;
    Composition composition(std::move(options));
    return composition.exec();
}

} // namespace orv
