// The link opener: which addresses reach the system's handler and which are refused, what the
// caller is told, what the log says of an address, and the QML singleton it is seen as.
#include "widgets/LinkOpener.h"

#include "model/CommonPrint.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

// Runs LinkOpener against a handler that opens nothing: it records each URL it is given and
// returns a preset answer, so a test sees both what got through and what the caller was told.
// Slots make their own handler and declare it before the opener that uses it. The address table
// asks canOpen and open the same question, and the log slot catches printed lines in a sink. The
// last slot goes through a QML engine to the installed instance.
class RecordingHandler final : public UrlHandler {
public:
    QList<QUrl> opened;
    bool answer = true;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return answer;
    }
};

} // namespace

class tst_LinkOpener : public QObject {
    Q_OBJECT

private slots:
    void onlyWebAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowMail");
        QTest::addColumn<bool>("opened");
        QTest::newRow("file") << u"file:///etc/passwd"_s << false << false;
        QTest::newRow("smb") << u"smb://fileserver/share"_s << false << false;
        QTest::newRow("javascript") << u"javascript:alert(document.cookie)"_s << false << false;
        QTest::newRow("custom scheme") << u"orvane://install-config?url=x"_s << false << false;
        QTest::newRow("data") << u"data:text/html,<script>alert(1)</script>"_s << false << false;
        // A web scheme alone is not enough: this address and the two after it parse without a
        // host, so there is no site to go to.
        QTest::newRow("http without a host") << u"http:///path"_s << false << false;
        QTest::newRow("http with a path only") << u"http:relative/page"_s << false << false;
        QTest::newRow("https with nothing") << u"https://"_s << false << false;
        QTest::newRow("no scheme") << u"www.orvane.test/page"_s << false << false;
        QTest::newRow("empty") << u""_s << false << false;
        // The address is fine but the flag is off; the same one is accepted further down, where
        // the caller allows mail.
        QTest::newRow("mailto where no mail link is shown") << u"mailto:help@orvane.test"_s << false << false;
        QTest::newRow("mailto without an address") << u"mailto:"_s << true << false;
        // What follows the two slashes is read as a host, which leaves no recipient.
        QTest::newRow("mailto with a host") << u"mailto://orvane.test"_s << true << false;
        QTest::newRow("mailto where a mail link is shown") << u"mailto:help@orvane.test"_s << true << true;
        QTest::newRow("http") << u"http://127.0.0.1:8787/"_s << false << true;
        QTest::newRow("https with path and query") << u"https://panel.orvane.test/pay?token=abc"_s << false << true;
        // QUrl turns the scheme into lower case, so capitals make no difference.
        QTest::newRow("scheme in capitals") << u"HTTPS://panel.orvane.test/"_s << false << true;
        QTest::newRow("surrounding blanks") << u"  https://panel.orvane.test/  "_s << false << true;
    }
    void onlyWebAddressesAreOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowMail);
        QFETCH(bool, opened);
        RecordingHandler handler;
        LinkOpener opener(handler);
        QCOMPARE(LinkOpener::canOpen(address, allowMail), opened);
        QCOMPARE(opener.open(address, allowMail), opened);
        // A refused address must not reach the handler at all; an accepted one reaches it exactly
        // once.
        QCOMPARE(handler.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(handler.opened.first(), QUrl(address.trimmed()));
    }

    void aSystemThatCannotOpenIsReported()
    {
        RecordingHandler handler;
        handler.answer = false;
        LinkOpener opener(handler);
        QVERIFY(!opener.open(u"https://panel.orvane.test/"_s));
        // The handler was asked once, so the false above is its own answer passed on and not a
        // refusal beforehand.
        QCOMPARE(handler.opened.size(), 1);
    }

    void theLogNamesSchemeAndHostOnly()
    {
        QStringList lines;
        commonPrint().attachSink([&lines](const QString& line) { lines.append(line); });
        // Drops whatever arrived while the sink was being attached, so the count below covers just
        // the three calls.
        lines.clear();
        RecordingHandler handler;
        LinkOpener opener(handler);
        opener.open(u"https://panel.orvane.test/api/v1/client/subscribe?token=SECRET42"_s);
        opener.open(u"javascript:fetch('/steal?c='+document.cookie)"_s);
        opener.open(u"mailto:someone@orvane.test"_s, true);
        // The sink writes into a local list, so it has to be detached before the slot ends.
        commonPrint().detachSink();
        const QString all = lines.join(u'\n');
        // One line for each call, whether the address was opened or refused.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(all.contains(u"https://panel.orvane.test"_s), qPrintable(all));
        QVERIFY2(all.contains(u"javascript:"_s), qPrintable(all));
        // Pieces of the query, the path, the script and the mail recipient, none of which may
        // appear in the log.
        for (const QString& secret : {u"SECRET42"_s, u"subscribe"_s, u"steal"_s, u"cookie"_s, u"someone"_s})
            QVERIFY2(!all.contains(secret), qPrintable(all));
    }

    void qmlSeesTheInstalledOpener()
    {
        RecordingHandler handler;
        {
            LinkOpener opener(handler);
            // Only a pointer is passed. The opener ends with this block, and the checks after it
            // show that instance() then no longer leads to it.
            LinkOpener::install(&opener);
            QCOMPARE(LinkOpener::instance(), &opener);
            QQmlEngine engine;
            engine.addImportPath(u"qrc:/qt/qml"_s);
            QQmlComponent component(&engine);
            component.setData("import QtQml\nimport Orvane.Widgets\nQtObject {\n"
                              "  property bool web: LinkOpener.open(\"https://panel.orvane.test/notice\")\n"
                              "  property bool file: LinkOpener.open(\"file:///etc/passwd\")\n"
                              "  property bool mail: LinkOpener.canOpen(\"mailto:help@orvane.test\", true)\n}",
                              QUrl());
            // The property bindings run while the object is being created, so the links are tried
            // here.
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            QCOMPARE(object->property("web").toBool(), true);
            QCOMPARE(object->property("file").toBool(), false);
            QCOMPARE(object->property("mail").toBool(), true);
            // One entry in total: the file address was refused, and canOpen only answers without
            // opening.
            QCOMPARE(handler.opened, QList<QUrl>{QUrl(u"https://panel.orvane.test/notice"_s)});
        }
        // With no opener installed, a stand-in refuses everything.
        QVERIFY(LinkOpener::instance() != nullptr);
        QVERIFY(!LinkOpener::instance()->open(u"https://panel.orvane.test/"_s));
        QCOMPARE(handler.opened.size(), 1);
    }
};

QTEST_MAIN(tst_LinkOpener)
#include "tst_LinkOpener.moc"
