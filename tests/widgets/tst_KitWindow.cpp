// The window-level kit pieces in real windows: the snack bar queue on a manual clock and its
// place between sheets and dialogs, QR codes read back by a decoder, the file dialog driven like
// a user, and what the rich-text reader lets through.
#include "bridge/Picker.h"
#include "support/QuickItems.h"
#include "widgets/SnackBarMessenger.h"
#include "widgets/PendingResult.h"
#include "widgets/QrCodeItem.h"
#include "widgets/QtFileDialogs.h"
#include "widgets/RichText.h"
#include "widgets/Theme.h"

#include "l10n/AppLocalizations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

// Builds small QML scenes from strings, operates Qt's own file dialog through its widgets, and
// judges the outcome by grabbed pixels, returned values or produced HTML. The dialog slots share
// one pattern: a coroutine starts and suspends at the dialog, the QTRY macros turn the event loop
// until the dialog is visible, the test acts on it, and a done flag tells that the coroutine has
// finished. The snack bar slots make messengers of their own on a clock moved by hand, while
// cleanup resets the shared one. The macro has to stand before the ZXing header that reads it.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

// Gives null if the QML does not load or the window is not exposed in time, so callers check the
// view before using it. The root is created with the view's own engine and then handed over to the
// view.
std::unique_ptr<QQuickView> showScene(const QByteArray& qml, QSize size)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(u"qrc:/qt/qml"_s);
    // The root item in the scenes has no size of its own and takes the window's.
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    QQmlComponent component(view->engine());
    component.setData(qml, QUrl(u"qrc:/scene.qml"_s));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        // The caller sees only a null pointer, so the reason has to be printed here.
        qWarning() << component.errors();
        return nullptr;
    }
    view->setContent(QUrl(), &component, root);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

std::optional<QString> decode(const QImage& picture)
{
    // A wide white margin around the code, as a printed code has.
    QImage framed(picture.size() + QSize(80, 80), QImage::Format_RGB32);
    // The frame is 40 pixels on each side, so a 300 pixel picture becomes 380 wide. A QR reader
    // needs this quiet zone to find the code.
    framed.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the picture is converted.
    QPainter(&framed).drawImage(40, 40, picture);
    const QImage grey = framed.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels, so grey has to outlive the read. The line length is passed as
    // well because QImage pads its lines to multiples of four bytes: 381 grey pixels take 384.
    const ZXing::ImageView image(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                 int(grey.bytesPerLine()));
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(image, hints);
    if (!result.isValid())
        return std::nullopt;
    // The decoder's text is UTF-8, which fromStdString expects, so the non-Latin row survives the
    // trip.
    return QString::fromStdString(result.text());
}

QFileDialog* openDialog()
{
    // Hidden dialogs are passed over, which lets the same function tell that a dialog has gone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Puts a name into the dialog's file field and presses the dialog's accept button. The name is
// set whole: typed key by key, the field's completer may pop up and take the click.
void chooseInDialog(QFileDialog* dialog, const QString& name)
{
    // This object name belongs to Qt's own dialog; a native one has no such child, hence the
    // DontUseNativeDialog checks in the slots.
    auto* field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    // A failed check here leaves only this helper. The calling slot runs on and then fails while
    // it waits for its done flag.
    QVERIFY(field);
    field->setText(name);
    // The dialog's own Open or Save button.
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QPushButton* accept = nullptr;
    // Found by role and not by label, so it works for Open and Save alike and in any language.
    for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            accept = qobject_cast<QPushButton*>(b);
    QVERIFY(accept && accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
}

} // namespace

class TstKitWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
    }
    void cleanup()
    {
        // Runs after each slot and each table row. Once the queue is cleared, barHidden() reports
        // the bar as gone, as the window's bar would do itself.
        SnackBarMessenger::instance()->clear();
        SnackBarMessenger::instance()->barHidden();
    }

    // The queue as the window's bar drives it: shown, time passes, left.
    void snackBarsShowOneAtATimeInOrder()
    {
        ManualTimerSource clock;
        SnackBarMessenger m(clock);
        m.show(u"Order number copied"_s, SnackBarMessenger::Plain, Millis(1000));
        m.show(u"No payment method"_s, SnackBarMessenger::Plain, Millis(2000));
        m.show(u"Payment failed"_s, SnackBarMessenger::Red, Millis(4000));
        QCOMPARE(m.text(), u"Order number copied"_s);
        // The message being shown is not counted among those waiting.
        QCOMPARE(m.waitingCount(), 2);
        // Each message's time runs from its own appearance.
        clock.advance(Millis(5000));
        // 5000 is past the first message's 1000, yet it stays: its time starts at barShown(), not
        // at show().
        QVERIFY(!m.leaving());
        m.barShown();
        // One short of the limit, then exactly on it: 999 is too early and 1000 is enough.
        clock.advance(Millis(999));
        QVERIFY(!m.leaving());
        clock.advance(Millis(1));
        QVERIFY(m.leaving());
        // Leaving does not bring up the next message; that happens when the bar reports that it is
        // hidden.
        m.barHidden();
        QCOMPARE(m.text(), u"No payment method"_s);
        m.barShown();
        clock.advance(Millis(2000));
        m.barHidden();
        QCOMPARE(m.text(), u"Payment failed"_s);
        QCOMPARE(m.tone(), SnackBarMessenger::Red);
        m.barShown();
        clock.advance(Millis(4000));
        m.barHidden();
        QVERIFY(!m.showing());
    }

    void aBurstDoesNotPileUp()
    {
        ManualTimerSource clock;
        SnackBarMessenger m(clock);
        for (int i = 1; i <= 20; ++i)
            m.show(u"Refresh %1"_s.arg(i), SnackBarMessenger::Plain, Millis(1000));
        // Were the repeat queued, it would push out an older message and the list below would end
        // in 19, 20, 20.
        m.show(u"Refresh 20"_s, SnackBarMessenger::Plain, Millis(1000)); // the same again: dropped
        QCOMPARE(m.waitingCount(), SnackBarMessenger::kMaxWaiting);
        // The first, then the newest that were still waiting, then nothing.
        QStringList shown;
        // Plays the bar's part for one message at a time until the queue runs dry.
        while (m.showing()) {
            shown << m.text();
            m.barShown();
            clock.advance(Millis(1000));
            m.barHidden();
        }
        // Message 1 was already showing when the rest came in. Three may wait, so 2 to 17 gave way
        // to newer ones.
        QCOMPARE(shown, (QStringList{u"Refresh 1"_s, u"Refresh 18"_s, u"Refresh 19"_s, u"Refresh 20"_s}));
    }

    void tones_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<QColor>("background");
        QTest::newRow("success") << int(SnackBarMessenger::Success) << QColor::fromRgba(0xFF4CAF50);
        QTest::newRow("red") << int(SnackBarMessenger::Red) << QColor::fromRgba(0xFFF44336);
        // An invalid colour is the answer for a tone that has no fixed background of its own.
        QTest::newRow("theme colours") << int(SnackBarMessenger::Plain) << QColor();
    }
    void tones()
    {
        QFETCH(int, tone);
        QFETCH(QColor, background);
        QCOMPARE(SnackBarMessenger::toneColor(tone), background);
    }

    void qrCodesReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("payment link") << u"https://pay.example.test/qr?trade_no=2026121512345678"_s;
        QTest::newRow("non-Latin text") << u"订单 2026 · ご注文 · 주문"_s;
        // 32 + 600 = 632 characters, which needs a far denser code than the other rows within the
        // same 300 pixels.
        QTest::newRow("long link") << (u"https://127.0.0.1/checkout?data="_s + QString(600, u'x'));
    }
    void qrCodesReadBack()
    {
        QFETCH(QString, text);
        auto view = showScene("import QtQuick\nimport Orvane.Widgets\nItem { QrCodeView { objectName: \"view\"; width: 300; height: 300 } }",
                              {320, 320});
        QVERIFY(view);
        QQuickItem* code = orvtest::visibleItem(view.get(), u"view"_s);
        QVERIFY(code);
        code->setProperty("text", text);
        // Read straight after the text is set, so the verdict on the text must not wait for a
        // frame to be drawn.
        QVERIFY(!code->property("failed").toBool());
        // The new code shows once the view has drawn it; until then the grab holds the old one.
        const auto shown = [&] {
            const QImage shot = view->grabWindow();
            const qreal dpr = shot.devicePixelRatio();
            const QRectF area = code->mapRectToScene(code->boundingRect());
            // The grab is measured in device pixels and the item in scene units, so the rectangle
            // is scaled: at a ratio of 2, 300 units cover 600 pixels.
            return decode(shot.copy(QRectF(area.topLeft() * dpr, area.size() * dpr).toRect()));
        };
        QTRY_COMPARE(shown(), std::optional<QString>(text));
    }

    void qrCodeFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // The largest QR version holds 2953 bytes at its lowest error correction, well under 5000.
        QTest::newRow("too long for any version") << QString(5000, u'z');
    }
    void qrCodeFailures()
    {
        QFETCH(QString, text);
        QVERIFY(!encodeQr(text));
        auto view = showScene("import QtQuick\nimport Orvane.Widgets\nItem { QrCodeView { objectName: \"view\"; width: 220; height: 220 } }",
                              {240, 240});
        QVERIFY(view);
        QQuickItem* code = orvtest::visibleItem(view.get(), u"view"_s);
        // A good text goes in first, so that the failing one is a real change and the code already
        // there has to disappear, not merely never show up.
        code->setProperty("text", u"x"_s);
        code->setProperty("text", text);
        QVERIFY(code->property("failed").toBool());
        QVERIFY(orvtest::visibleItem(view.get(), u"qrFailed"_s));
        QVERIFY(!orvtest::visibleItem(view.get(), u"qrCode"_s));
    }

    void fileDialogOpensAChosenFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"profile.yaml"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("proxies: []\n");
        file.close();

        QtFileDialogs dialogs;
        // The picker is shared and is given a pointer to a local object, and the folder function
        // below refers to the local dir. Both are replaced at the end of the slot, before those
        // locals go.
        picker().setDialogs(&dialogs);
        picker().setDownloadFolder([&] { return dir.path(); });
        std::optional<PickedFile> picked;
        bool done = false;
        // The lambda keeps its name because the coroutine reaches picked and done through the
        // lambda object, which has to live until the coroutine ends.
        auto run = [&]() -> QCoro::Task<> {
            auto waiting = picker().pickerFile();
            picked = co_await waiting;
            done = true;
        };
        auto task = run();
        QFileDialog* dialog = nullptr;
        // Tried again until the dialog is visible; the assignment inside keeps the pointer for the
        // steps below.
        QTRY_VERIFY((dialog = openDialog()));
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        chooseInDialog(dialog, u"profile.yaml"_s);
        QTRY_VERIFY(done);
        QVERIFY(picked);
        QCOMPARE(picked->name, u"profile.yaml"_s);
        QCOMPARE(picked->bytes, QByteArray("proxies: []\n"));
        picker().setDialogs(nullptr);
        picker().setDownloadFolder([] { return QDir::homePath(); });
    }

    // Cancelling the save dialog gives no path and writes nothing.
    void fileDialogCancelled()
    {
        QTemporaryDir dir;
        QtFileDialogs dialogs;
        // Starts with a value, so the empty result checked at the end must have come from the
        // cancelled dialog.
        std::optional<QString> path = u"unset"_s;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            auto waiting = dialogs.saveFile(dir.path(), u"backup.zip"_s);
            path = co_await waiting;
            done = true;
        };
        auto task = run();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()));
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        auto* field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        QVERIFY(field);
        QCOMPARE(field->text(), u"backup.zip"_s);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(done);
        QVERIFY(!path);
        // The coroutine may finish before the dialog has left the screen, so its closing is waited
        // for separately.
        QTRY_VERIFY(!openDialog());
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void richTextKeepsOnlyWebPictures_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("dropped");
        // Of five sources only the https one may stay. The dropped strings are searched for in the
        // whole output, so a source must not survive as plain text or in another attribute either.
        QTest::newRow("html pictures") << u"<p>a<img src=\"file:///etc/hosts\">b<img src=\"https://cdn.example.test/a.png\">"
                                          "<img src=\"qrc:/x.png\"><img src=\"relative.png\"><img src=\"data:image/png;base64,AAAA\"></p>"_s
                                       << false << QStringList{u"https://cdn.example.test/a.png"_s}
                                       << QStringList{u"file:"_s, u"qrc:"_s, u"relative.png"_s, u"data:"_s};
        // Pictures can also come in through a background attribute or a style, and the script's
        // content has to go along with its tag. Ordinary text and links remain.
        QTest::newRow("html script and background")
            << u"<body background=\"file:///etc/passwd\"><p style=\"background-image:url(file:///x.png)\">shown</p>"
               "<script>alert('run')</script><a href=\"https://example.test/\">link</a></body>"_s
            << false << QStringList{u"shown"_s, u"https://example.test/"_s} << QStringList{u"file:"_s, u"alert"_s};
        // Markdown may contain raw HTML, so its img tag has to pass the same rule as the picture
        // syntax. Plain http counts as web too.
        QTest::newRow("markdown pictures")
            << u"# Notice\n\n[site](https://example.test/) ![a](file:///etc/hosts) ![b](http://127.0.0.1/b.png)\n\n<img src=\"file:///y.png\">"_s
            << true << QStringList{u"http://127.0.0.1/b.png"_s, u"Notice"_s, u"https://example.test/"_s} << QStringList{u"file:"_s};
    }
    void richTextKeepsOnlyWebPictures()
    {
        QFETCH(QString, markup);
        QFETCH(bool, markdown);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, dropped);
        const QString html = markdown ? RichText::fromMarkdown(markup) : RichText::fromHtml(markup);
        for (const QString& k : kept)
            QVERIFY2(html.contains(k), qPrintable(k + u" in "_s + html));
        for (const QString& d : dropped)
            QVERIFY2(!html.contains(d), qPrintable(d + u" in "_s + html));
    }

    void markupRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("html");
        QTest::newRow("paragraph") << u"<p>x</p>"_s << true;
        QTest::newRow("upper-case tag") << u"<B>x</B>"_s << true;
        // Both angle brackets are present, but a blank follows the first one, so it opens no tag.
        QTest::newRow("less-than and blank") << u"a < b and c > d"_s << false;
        QTest::newRow("markdown") << u"**bold**"_s << false;
    }
    void markupRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, html);
        QCOMPARE(RichText::isHtml(text), html);
    }
};

QTEST_MAIN(TstKitWindow)
#include "tst_KitWindow.moc"
