// The pickers behind stand-in dialogs: reading a picked file, saving with folder creation,
// and the address in a picked QR-code image.

#include "TaskWait.h"

#include "bridge/Picker.h"

// Drives the shared picker() through FakeDialogs, which answers at once in place of the real
// dialogs. init() gives the picker its dialogs, its download folder and its invalid-code message;
// each test then sets an answer, awaits the task with orvtest::wait and checks the result, the
// recorded calls and the files on disk. An empty answer stands for a cancelled dialog and has to
// come back as an empty result, whereas real failures arrive as a thrown PickerError. The macro
// below has to stay ahead of the ZXing headers, since a define reaches only what is included after
// it.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <stb_image_write.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace orv;

namespace {
// Each method records its call in `calls` and then returns `answer`, so a test sets the user's
// choice beforehand and afterwards reads what the picker asked for.
class FakeDialogs final : public FileDialogs {
public:
    // An empty optional means that the user cancelled.
    std::optional<QString> answer;
    QStringList calls;
    QCoro::Task<std::optional<QString>> openFile(const QString& startFolder) override
    {
        calls.append(QStringLiteral("open ") + startFolder);
        // Returns a copy, so the answer stays set for further calls; save() relies on that when it
        // saves twice.
        co_return std::optional<QString>(answer);
    }
    QCoro::Task<std::optional<QString>> saveFile(const QString& startFolder, const QString& suggestedName) override
    {
        calls.append(QStringLiteral("save ") + startFolder + QLatin1Char(' ') + suggestedName);
        co_return std::optional<QString>(answer);
    }
    QCoro::Task<std::optional<QString>> pickImage() override
    {
        calls.append(QStringLiteral("image"));
        co_return std::optional<QString>(answer);
    }
};

// A PNG holding `text` as a QR code, with a white margin.
QByteArray qrPng(const std::string& text)
{
    // The pixel buffer is sized from the finished matrix rather than from the 200 asked for, so
    // the two cannot disagree.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 200, 200);
    std::vector<unsigned char> pixels(size_t(matrix.width()) * size_t(matrix.height()));
    // A set module becomes black (0) and the rest white (255). Rows follow one another without
    // padding: in a matrix 200 wide, x = 3, y = 2 lands at index 403.
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            pixels[size_t(y) * size_t(matrix.width()) + size_t(x)] = matrix.get(x, y) ? 0 : 255;
    QByteArray png;
    // The lambda captures nothing because stb takes a plain function pointer; the target array
    // travels as the context. The 1 is the channel count (grey), and the last argument is the
    // bytes per row, here equal to the width.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) { static_cast<QByteArray*>(context)->append(static_cast<const char*>(data), size); },
        &png, matrix.width(), matrix.height(), 1, pixels.data(), matrix.width());
    return png;
}

// WriteOnly truncates an existing file, so the rows of qrCode() can reuse one name. The file is
// closed when `f` goes out of scope, before the picker reads it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestPicker : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, because the picker is shared between them and would
    // otherwise keep the previous dialogs and calls.
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        picker().setDialogs(dialogs.get());
        picker().setDownloadFolder([this] { return dir.path(); });
        picker().setInvalidQrMessage([] { return QStringLiteral("Please upload a valid QR code"); });
    }
    // The picker is given a bare pointer to an object this class owns, so it is taken back before
    // the next init() replaces that object.
    void cleanup() { picker().setDialogs(nullptr); }

    void pickFile()
    {
        const QString path = dir.filePath(QStringLiteral("profile.yaml"));
        writeFile(path, "proxies: []\n");
        dialogs->answer = path;
        const auto file = orvtest::wait(picker().pickerFile());
        QVERIFY(file);
        QCOMPARE(file->name, QStringLiteral("profile.yaml"));
        QCOMPARE(file->bytes, QByteArray("proxies: []\n"));
        QCOMPARE(dialogs->calls, QStringList{QStringLiteral("open ") + dir.path()});

        // Cancelling after a successful pick must give an empty result, not the earlier file.
        dialogs->answer.reset();
        QVERIFY(!orvtest::wait(picker().pickerFile()));
    }

    void save()
    {
        // Neither `new` nor `folders` exists yet, so the save succeeds only if the picker creates
        // both levels.
        const QString path = dir.filePath(QStringLiteral("new/folders/logs.txt"));
        dialogs->answer = path;
        QCOMPARE(orvtest::wait(picker().saveFile(QStringLiteral("logs.txt"), "first and longer")), path);
        // The second text is shorter on purpose: written over the first without truncation, the
        // file would read "secondand longer".
        QCOMPARE(orvtest::wait(picker().saveFile(QStringLiteral("logs.txt"), "second")), path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second")); // replaced, not appended
        QCOMPARE(dialogs->calls.first(), QStringLiteral("save ") + dir.path() + QStringLiteral(" logs.txt"));
    }

    // A suggested name comes from outside (a profile's label from a Content-Disposition): the
    // dialog gets a plain file name, never a folder.
    void saveSuggestsAPlainName_data()
    {
        // `suggested` is what the caller passes in, `shown` is the name the dialog must receive.
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "My profile.yaml" << "My profile.yaml";
        QTest::newRow("climbing out") << "../../.config/autostart/x.desktop" << "x.desktop";
        QTest::newRow("absolute") << "/etc/cron.d/job" << "job";
        // Backslashes count as separators too, although they are ordinary characters in a Unix
        // file name.
        QTest::newRow("backslashes") << "..\\..\\evil.yaml" << "evil.yaml";
        // A name of which nothing usable is left becomes empty; the dialog is still opened, with
        // no suggestion.
        QTest::newRow("only dots") << ".." << "";
        QTest::newRow("a folder") << "sub/" << "";
        // The leading dot goes, so that a suggestion cannot name a hidden file.
        QTest::newRow("hidden") << ".bashrc" << "bashrc";
        // U+202E is the right-to-left override, which can make a name display in a misleading
        // order. The escape takes exactly four hex digits, so the `c` after it belongs to the
        // name.
        QTest::newRow("control characters") << "a\nb\u202Ec.yaml" << "abc.yaml";
    }
    void saveSuggestsAPlainName()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, shown);
        // A cancelled dialog is enough here, as only the recorded call matters and nothing needs
        // to be written.
        dialogs->answer.reset();
        dialogs->calls.clear();
        QVERIFY(!orvtest::wait(picker().saveFile(suggested, "x")));
        QCOMPARE(dialogs->calls, QStringList{QStringLiteral("save ") + dir.path() + QLatin1Char(' ') + shown});
    }

    void saveCancelled()
    {
        dialogs->answer.reset();
        // Compared before and after rather than with an empty list, because the folder is shared
        // and may hold files of earlier tests.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(!orvtest::wait(picker().saveFile(QStringLiteral("x.txt"), "x")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void saveFailure()
    {
        // A folder where a file stands cannot be created.
        writeFile(dir.filePath(QStringLiteral("blocker")), "file");
        dialogs->answer = dir.filePath(QStringLiteral("blocker/sub/x.txt"));
        // The error passes through wait() as an exception, which keeps it apart from the empty
        // result of a cancelled save.
        QVERIFY_THROWS_EXCEPTION(PickerError, orvtest::wait(picker().saveFile(QStringLiteral("x.txt"), "x")));
    }

    void qrCode_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("url"); // empty: the invalid-code message
        QTest::newRow("subscription address")
            << qrPng("https://panel.example/api/v1/client/subscribe?token=abc") << "https://panel.example/api/v1/client/subscribe?token=abc";
        QTest::newRow("not an address") << qrPng("hello world") << "";
        // A valid picture with nothing in it, so decoding the image works and only the search for
        // a code comes up empty.
        std::vector<unsigned char> white(64 * 64, 255);
        QByteArray blank;
        stbi_write_png_to_func(
            [](void* c, void* d, int n) { static_cast<QByteArray*>(c)->append(static_cast<const char*>(d), n); }, &blank,
            64, 64, 1, white.data(), 64);
        QTest::newRow("no code") << blank << "";
        // Starts like a GIF but holds no picture, so this row fails at reading the image rather
        // than at finding a code.
        QTest::newRow("not an image") << QByteArray("GIF89a but not really") << "";
    }
    void qrCode()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, url);
        const QString path = dir.filePath(QStringLiteral("code.png"));
        writeFile(path, image);
        dialogs->answer = path;
        if (url.isEmpty()) {
            try {
                orvtest::wait(picker().pickerConfigQRCode());
                // Reached only when the picker returns normally, which would mean that it accepted
                // an unusable picture.
                QFAIL("no error");
            } catch (const PickerError& e) {
                QCOMPARE(e.message(), QStringLiteral("Please upload a valid QR code"));
            }
        } else {
            QCOMPARE(orvtest::wait(picker().pickerConfigQRCode()), url);
        }
    }

    void qrCancelled()
    {
        dialogs->answer.reset();
        // Cancelling is no error: the result is empty and the invalid-code message is not thrown.
        QVERIFY(!orvtest::wait(picker().pickerConfigQRCode()));
    }

private:
    // Created once with the test object, so files written by one test are still there for the
    // next.
    QTemporaryDir dir;
    std::unique_ptr<FakeDialogs> dialogs;
};

QTEST_GUILESS_MAIN(TestPicker)
#include "tst_Picker.moc"
