#include "shell/AppLibrary.h"
#include "host/HostShell.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The interface engine: widgets too, for the tray icon.
    QApplication app(argc, argv);
    orv::HostLink link;
    orv::host::HostShell shell(app, link, orv::host::XdgAutostart(QCoreApplication::applicationFilePath()));
    return orv::runApp(argc, argv, &link);
}
