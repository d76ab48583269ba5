// Set up once for the targets whose readers need a graphical application object (text documents
// measure fonts): an off-screen one, and a quiet Qt.

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv); // lives for the whole run
    return 0;
}
