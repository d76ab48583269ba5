/*
 * Prints the application's name and version as one line on standard output and returns 0; no event
 * loop is started.
 */
#include "app/AppLibrary.h"

#include <QCoreApplication>
#include <QTextStream>

namespace orv {

int runApp(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QTextStream(stdout) << QCoreApplication::applicationName() << ' '
                        << QCoreApplication::applicationVersion() << Qt::endl;
    return 0;
}

} // namespace orv
