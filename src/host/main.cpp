#include "app/AppLibrary.h"
#include "host/HostShell.h"

#include "shell/RendererChoice.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The live chat's web engine is loaded only when the chat opens. Where the window draws
    // through GL it shares the window's GL contexts, which must be asked for before the
    // application object; without a GPU the window draws in software (the composition root
    // chooses that) and asking would load a GL driver at start for nothing.
    if (!orv::drawsInSoftware())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The interface engine: widgets too, for the tray icon.
    QApplication app(argc, argv);
    orv::HostLink link;
    orv::host::HostShell shell(app, link, orv::host::XdgAutostart(QCoreApplication::applicationFilePath()));
    return orv::runApp(argc, argv, &link);
}
