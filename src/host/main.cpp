#include "app/AppLibrary.h"
#include "host/HostShell.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The live chat's web engine is loaded only when the chat opens; it shares its rendering
    // contexts with the window's, which must be asked for before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The interface engine: widgets too, for the tray icon.
    QApplication app(argc, argv);
    orv::HostLink link;
    orv::host::HostShell shell(app, link, orv::host::XdgAutostart(QCoreApplication::applicationFilePath()));
    return orv::runApp(argc, argv, &link);
}
