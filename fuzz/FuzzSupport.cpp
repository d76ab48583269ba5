// Set up once for every client-side target: an application object for the readers that post
// events, and a quiet Qt (the readers log every rejected input, and printing each would slow a
// run tenfold).

#include "FuzzFlags.h"

#include <QCoreApplication>
#include <QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The readers run through much of Qt and the JSON library, and the rarest-feature bookkeeping
    // of the entropic schedule walks that coverage on every input: half the time of a run. Each
    // function reached for the first time would be named through the symbolizer, a child process
    // that reads the debug information of Qt and the product: a tenth of a short run.
    orv::fuzz::addDefaultFlags(argc, argv, {"-entropic=0", "-print_funcs=0"});
    // What is logged is thrown away, so it is not even put together.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QCoreApplication(*argc, *argv); // lives for the whole run
    return 0;
}
