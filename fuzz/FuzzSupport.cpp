// Set up once for every client-side target: an application object for the readers that post
// events, and a quiet Qt (the readers log every rejected input, and printing each would slow a
// run tenfold).

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QCoreApplication(*argc, *argv); // lives for the whole run
    return 0;
}
