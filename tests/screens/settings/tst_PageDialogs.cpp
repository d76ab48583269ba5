// A screen's QML opens its dialogs through the presenter of the context its engine was handed,
// as its view-models do: a page's reset asks through it, and only Confirm resets.
#include "support/TestPresenter.h"

#include "app/PageContext.h"
#include "l10n/AppLocalizations.h"
#include "widgets/EngineContext.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

// Answers every message with `answer` (none: dismissed) and keeps what it was asked.
class RecordingPresenter : public test::TestPresenter {
public:
    // Validity decides, not truth: QVariant(false) is a valid answer and resolves the result,
    // while a default QVariant dismisses it.
    QVariant answer;
    QStringList asked;

    PendingResult* showCommonDialog(QQmlComponent*, const QVariantMap&) override { return answered(u"dialog"_s); }
    PendingResult* showMessage(const QString& title, const QString& message, const QString&) override
    {
        return answered(title + u": "_s + message);
    }
    void showNotifier(const QString&) override {}

private:
    // Parent of the results handed out, so they are freed with the presenter at the latest.
    QObject m_results;
    // The result is settled before it is returned, so whoever asked must also notice an answer
    // that is already there.
    PendingResult* answered(const QString& what)
    {
        asked << what;
        auto* pending = new PendingResult(&m_results);
        if (answer.isValid())
            pending->resolve(answer);
        else
            pending->dismiss();
        return pending;
    }
};

} // namespace

class tst_PageDialogs : public QObject {
    Q_OBJECT

private slots:
    // The expected question is put together from the loaded texts, so a language has to be loaded
    // before the first test.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void aResetAsksThroughTheContext_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("confirmed");
        QTest::newRow("confirm") << QVariant(true) << 1;
        // Cancel and dismissal reach the page by different routes, resolve(false) and dismiss(),
        // and neither may confirm.
        QTest::newRow("cancel") << QVariant(false) << 0;
        QTest::newRow("dismissed") << QVariant() << 0;
    }
    void aResetAsksThroughTheContext()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, confirmed);
        // The order of these locals matters: they are destroyed in reverse, so the page and its
        // component go before the engine, and the engine before the context and presenter it uses.
        RecordingPresenter presenter;
        presenter.answer = answer;
        const PageContext context{.dialogs = &presenter};
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        engine::provide(engine, context);
        QQmlComponent component(&engine);
        // The import path and the context must be in place before the page is compiled and created
        // here.
        component.setData(R"(
            import QtQuick
            import Orvane.Screens.Settings
            Item {
                id: page
                property int confirmed: 0
                PageResetAction { id: reset; page: page; onConfirmed: page.confirmed += 1 }
                function ask() { reset.ask() }
            }
        )", QUrl(u"qrc:/test/ResetPage.qml"_s));
        std::unique_ptr<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(page.get(), "ask");
        // The list holds exactly one entry, so asking twice would fail too. The event loop is not
        // run after ask(), so the answer has to arrive within that call.
        QCOMPARE(presenter.asked, QStringList{appLocalizations().reset() + u": "_s + appLocalizations().resetTip()});
        QCOMPARE(page->property("confirmed").toInt(), confirmed);
    }
};

// The page is a Qt Quick item, so this test needs a GUI application object.
QTEST_MAIN(tst_PageDialogs)
#include "tst_PageDialogs.moc"
