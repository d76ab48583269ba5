// File information under the home folder, as the resources page asks for it: size and time of
// a file inside, nothing for a missing one, and a refusal for every name that leads outside;
// and the recorder the page tests put in place of the page ports.
#include "app/PagePorts.h"
#include "support/RecordingPagePorts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace orv;

class tst_HomeFileInfo : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // A folder below the temporary root rather than the root itself, so that files can lie next to
    // it and really be outside.
    QString home;

    void write(const QString& path, const QByteArray& bytes)
    {
        // Opening a file for writing does not create its folders, so they are made first.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        home = root.filePath(QStringLiteral("home"));
        write(home + QStringLiteral("/GeoIP.dat"), QByteArray(1234, 'x'));
        write(home + QStringLiteral("/profiles/a.yaml"), "mode: rule\n");
        write(root.filePath(QStringLiteral("secret.txt")), "outside");
        // The link lies inside the folder and its target outside, so the name alone looks
        // harmless; only following the link reveals where it leads.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("secret.txt")), home + QStringLiteral("/escape.dat")));
        // A folder with a file-like name, to show that the name alone does not make something a
        // file.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/folder.dat")));
    }

    void filesInside()
    {
        const auto info = fileInfoInFolder(home, QStringLiteral("GeoIP.dat"));
        QVERIFY(info);
        QCOMPARE(info->size, 1234);
        QVERIFY(qAbs(info->lastModified.secsTo(QDateTime::currentDateTime())) < 3600);
        // Ten characters and the line break make 11 bytes.
        QCOMPARE(fileInfoInFolder(home, QStringLiteral("profiles/a.yaml"))->size, 11);
        // A parent step is accepted as long as the resulting path stays inside the folder.
        QCOMPARE(fileInfoInFolder(home, QStringLiteral("profiles/../GeoIP.dat"))->size, 1234);
        // Missing, or not a file: nothing to show.
        QVERIFY(!fileInfoInFolder(home, QStringLiteral("ASN.mmdb")));
        QVERIFY(!fileInfoInFolder(home, QStringLiteral("folder.dat")));
    }

    void namesLeadingOutsideAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << QStringLiteral("../secret.txt");
        QTest::newRow("parent inside a path") << QStringLiteral("profiles/../../secret.txt");
        QTest::newRow("absolute") << root.filePath(QStringLiteral("secret.txt"));
        // Refused although the file lies inside: absolute names are not accepted, wherever they
        // lead.
        QTest::newRow("absolute inside") << home + QStringLiteral("/GeoIP.dat");
        QTest::newRow("the folder itself") << QStringLiteral(".");
        QTest::newRow("empty") << QString();
        QTest::newRow("a link that points out") << QStringLiteral("escape.dat");
    }
    void namesLeadingOutsideAreRefused()
    {
        QFETCH(QString, name);
        // Refusal is an exception, which keeps it apart from the empty result for a missing file.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, fileInfoInFolder(home, name));
    }

    void theRecorderStandsIn()
    {
        orvtest::RecordingPagePorts recorder;
        // The calls go through the interface, as a page would make them, while the results are
        // read from the recorder.
        PagePorts& ports = recorder;
        recorder.addedProfileId = QStringLiteral("p1");
        ports.showSnackBar(QStringLiteral("saved"), Millis(2000), SnackTone::success);
        std::optional<QString> id;
        // The closure is gone once this statement ends, so the coroutine must have finished within
        // it; the check for readiness confirms that.
        auto adding = [&]() -> QCoro::Task<> { id = co_await ports.addProfileFormURL(QStringLiteral("https://sub.test/x")); }();
        QVERIFY(adding.isReady());
        QCOMPARE(id, std::optional<QString>(QStringLiteral("p1")));
        QCOMPARE(recorder.addedUrls, QStringList{QStringLiteral("https://sub.test/x")});
        QCOMPARE(recorder.snacks.size(), 1);
        QCOMPARE(recorder.snacks.first().tone, SnackTone::success);
    }
};

QTEST_GUILESS_MAIN(tst_HomeFileInfo)
#include "tst_homefileinfo.moc"
