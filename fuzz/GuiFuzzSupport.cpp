// Set up once for the targets whose readers need a graphical application object (text documents
// measure fonts): an off-screen one, and a quiet Qt.

#include "FuzzFlags.h"

#include <QGuiApplication>
#include <QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // No function reached for the first time is named through the symbolizer (a child process
    // that reads the debug information of Qt: a fifth of a short run).
    orv::fuzz::addDefaultFlags(argc, argv, {"-print_funcs=0"});
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv); // lives for the whole run
    return 0;
}
