// screenshot <page name or qml URL> [--out DIR] [--height H] [--dark] [--list]
// Writes <DIR>/<page>-400.png, -800.png and -1200.png.
#include "l10n/AppLocalizations.h"
#include "widgets/PageRenderer.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    // Qt needs the application object before any fonts or windows are used, so it is created
    // first.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Renders an interface page at the three layout widths."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"page"_s, u"A registered page name or a QML URL."_s);
    const QCommandLineOption out(u"out"_s, u"Output folder."_s, u"dir"_s, u"screenshots"_s);
    const QCommandLineOption height(u"height"_s, u"Window height."_s, u"px"_s, u"900"_s);
    const QCommandLineOption dark(u"dark"_s, u"Dark theme."_s);
    const QCommandLineOption list(u"list"_s, u"List the registered pages."_s);
    const QCommandLineOption locale(u"locale"_s, u"Catalog language."_s, u"tag"_s, u"en"_s);
    parser.addOptions({out, height, dark, list, locale});
    // Handles --help and unknown options by printing a message and exiting, so the code below sees
    // only arguments that parsed.
    parser.process(app);

    QTextStream err(stderr);
    // Checked before the page argument, since --list needs no page.
    if (parser.isSet(list)) {
        QTextStream(stdout) << orv::PageRenderer::pageNames().join(u'\n') << Qt::endl;
        return 0;
    }
    if (parser.positionalArguments().size() != 1) {
        err << "give one page name or URL (--list shows the names)" << Qt::endl;
        return 2;
    }
    const auto tag = orv::LocaleId::fromTag(parser.value(locale));
    // A tag that fromTag does not recognise falls back to English instead of stopping the run. The
    // catalog is loaded before the page is rendered.
    orv::AppLocalizations::load(tag ? *tag : *orv::LocaleId::fromTag(u"en"_s));
    bool ok = false;
    const int h = parser.value(height).toInt(&ok);
    // toInt clears ok and returns 0 for text such as "tall"; zero and negative numbers parse, so
    // they need the second test.
    if (!ok || h <= 0) {
        err << "bad --height" << Qt::endl;
        return 2;
    }
    const auto result = orv::PageRenderer::render(parser.positionalArguments().first(), parser.value(out),
                                                  {400, 800, 1200}, h, parser.isSet(dark));
    // A non-empty error marks failure and exits with 1, keeping render failures apart from bad
    // arguments, which exit with 2.
    if (!result.error.isEmpty()) {
        err << result.error << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << result.files.join(u'\n') << Qt::endl;
    return 0;
}
