// The facade's decoders and the geo copy, without a core.

#include "BridgeTestSupport.h"
#include "bridge/ClashCore.h"
#include "bridge/ClashHandlerInterface.h"
#include "bridge/ClashMessage.h"
#include "bridge/CoreErrorSink.h"
#include "model/JsonReadError.h"
#include "support/BuildPath.h"
#include "support/DeepJson.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

using test::NoLink;

// Keeps the notice texts for the tests to count and search. restartCore does nothing, since no
// core runs here.
class RecordingSink final : public CoreErrorSink {
public:
    QStringList notices;
    void showNotice(const QString& text) override { notices << text; }
    void restartCore() override {}
};

// Reduces the groups to their names in list order, so one QCOMPARE checks both which groups came
// out and their order.
QStringList namesOf(const QList<Group>& groups)
{
    QStringList out;
    for (const auto& g : groups)
        out << g.name;
    return out;
}

QStringList membersOf(const Group& g)
{
    QStringList out;
    for (const auto& p : g.all)
        out << p.name;
    return out;
}

// The parent directory must exist, as QFile does not create it. Opening with WriteOnly also
// empties a file that is already there.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestClashCoreDecode : public QObject {
    Q_OBJECT

private slots:
    void groups_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("globalMembers");
        QTest::addColumn<QStringList>("firstGroupMembers");

        // P lists "missing", which has no entry of its own, so its decoded members shrink to H and
        // DIRECT. H and DIRECT are left out of the groups themselves because their types are not
        // group types.
        const QString base = u"{\n            \"GLOBAL\": {\"name\":\"GLOBAL\",\"type\":\"Selector\",\"all\":[\"P\",\"A\",\"H\"],\"now\":\"P\"},\n            \"P\": {\"name\":\"P\",\"type\":\"Selector\",\"all\":[\"H\",\"missing\",\"DIRECT\"],\"now\":\"H\"},\n            \"A\": {\"name\":\"A\",\"type\":\"URLTest\",\"all\":[\"H\"]},\n            \"H\": {\"name\":\"H\",\"type\":\"Shadowsocks\"},\n            \"DIRECT\": {\"name\":\"DIRECT\",\"type\":\"Direct\"}\n        }"_s;
        QTest::newRow("groups in GLOBAL order, proxies left out")
            << base << QStringList{u"GLOBAL"_s, u"P"_s, u"A"_s} << QStringList{u"P"_s, u"A"_s, u"H"_s}
            << QStringList{u"H"_s, u"DIRECT"_s};
        // An empty text, null and {} all decode to no groups without an error. An object that has
        // entries but lacks GLOBAL is refused instead, as badGroupReplies checks.
        QTest::newRow("empty reply") << QString() << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("null") << u"null"_s << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("empty object") << u"{}"_s << QStringList{} << QStringList{} << QStringList{};
        // G carries no "all" key and still counts as a group, with an empty member list. GLOBAL
        // gets no such leniency: without "all" it throws.
        QTest::newRow("group without all")
            << u"{\"GLOBAL\":{\"name\":\"GLOBAL\",\"type\":\"Selector\",\"all\":[\"G\"]},\"G\":{\"name\":\"G\",\"type\":\"Fallback\"}}"_s
            << QStringList{u"GLOBAL"_s, u"G"_s} << QStringList{u"G"_s} << QStringList{};
    }

    void groups()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, globalMembers);
        QFETCH(QStringList, firstGroupMembers);
        const auto decoded = ClashCore::decodeProxiesGroups(reply);
        QCOMPARE(namesOf(decoded), groups);
        // The rows without groups stop here because the two lookups below index the list. A row
        // that expects groups therefore needs at least two: GLOBAL at 0 and the group under test
        // at 1.
        if (decoded.isEmpty())
            return;
        QCOMPARE(membersOf(decoded[0]), globalMembers);
        QCOMPARE(membersOf(decoded[1]), firstGroupMembers);
    }

    // Each proxy is held once for all the groups that list it, and groups that list the same
    // members share one list; a group with other members has a list of its own.
    void proxiesAreHeldOnce()
    {
        // A and B list h and k in the same order, while C lists them reversed. That separates
        // sharing of a whole list from sharing of single proxies.
        const QString reply = uR"({"GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["A", "B", "C", "h", "k"]},
            "A": {"name": "A", "type": "Selector", "all": ["h", "k"]},
            "B": {"name": "B", "type": "URLTest", "all": ["h", "k"]},
            "C": {"name": "C", "type": "Selector", "all": ["k", "h"]},
            "h": {"name": "h", "type": "Shadowsocks"}, "k": {"name": "k", "type": "Vmess"}})"_s;
        const QList<Group> groups = ClashCore::decodeProxiesGroups(reply);
        QCOMPARE(namesOf(groups), (QStringList{u"GLOBAL"_s, u"A"_s, u"B"_s, u"C"_s}));
        const Group& a = groups[1];
        const Group& b = groups[2];
        const Group& c = groups[3];
        QCOMPARE(membersOf(c), (QStringList{u"k"_s, u"h"_s}));
        // These compare addresses and not content: equal data pointers mean that A and B use one
        // buffer. C has the same members in another order, so it must have its own.
        QCOMPARE(a.all.items().constData(), b.all.items().constData());
        QVERIFY(a.all.items().constData() != c.all.items().constData());
        // The lists differ but the proxies in them are the same objects: h is at 0 in A and at 1
        // in C. Below, k is at 1 in A and at 4 in GLOBAL, after A, B, C and h.
        QCOMPARE(a.all.items().at(0).get(), c.all.items().at(1).get());
        QCOMPARE(a.all.items().at(1).get(), groups[0].all.items().at(4).get());
        // Equal by value to a list read anew.
        QCOMPARE(a.all, ProxyList({Proxy{u"h"_s, u"Shadowsocks"_s, std::nullopt}, Proxy{u"k"_s, u"Vmess"_s, std::nullopt}}));
    }

    void badGroupReplies_data()
    {
        QTest::addColumn<QString>("reply");
        // The JSON is valid here and P is a proper group, but the order of groups comes from
        // GLOBAL, so its absence is an error and not an empty result.
        QTest::newRow("no GLOBAL") << u"{\"P\":{\"name\":\"P\",\"type\":\"Selector\"}}"_s;
        QTest::newRow("GLOBAL without all") << u"{\"GLOBAL\":{\"name\":\"GLOBAL\",\"type\":\"Selector\"}}"_s;
        QTest::newRow("not JSON") << u"{oops"_s;
        QTest::newRow("unknown group kind")
            << u"{\"GLOBAL\":{\"name\":\"GLOBAL\",\"type\":\"Weird\",\"all\":[]}}"_s;
        // A member of a group is copied as it is read: one nested 200,000 levels deep.
        QTest::newRow("nested past the bound")
            << u"{\"GLOBAL\":{\"name\":\"GLOBAL\",\"type\":\"Selector\",\"all\":[],\"icon\":"_s
                + QString::fromLatin1(test::nestedArrays(200'000)) + u"}}"_s;
    }

    void badGroupReplies()
    {
        QFETCH(QString, reply);
        QVERIFY_THROWS_EXCEPTION(std::exception, ClashCore::decodeProxiesGroups(reply));
        // QVERIFY_THROWS_EXCEPTION consumes the exception, so the nested row decodes a second time
        // to look at the message. The other rows need only some std::exception.
        if (QByteArray(QTest::currentDataTag()).startsWith("nested")) {
            try {
                (void)ClashCore::decodeProxiesGroups(reply);
            } catch (const JsonReadError& e) {
                // The text before the arrays is 61 bytes long and leaves two objects open. 254
                // arrays bring the depth to 256 at byte 315, so the next bracket, byte 316, is the
                // first one past the bound.
                QCOMPARE(QString::fromUtf8(e.what()), u"nested deeper than 256 levels (at byte 316)"_s);
            }
        }
    }

    void otherReplies()
    {
        // How an empty reply is read depends on the decoder: traffic becomes zeros and providers
        // an empty list, but connections throw. A caller of decodeConnections must be ready for
        // that.
        const Traffic zero = ClashCore::decodeTraffic(QString());
        QCOMPARE(zero.up.value, 0);
        QCOMPARE(zero.down.value, 0);
        const Traffic t = ClashCore::decodeTraffic(u"{\"up\":10,\"down\":20}"_s);
        QCOMPARE(t.up.value, 10);
        QCOMPARE(t.down.value, 20);
        // A null list inside a proper object means no connections, which is different from having
        // no reply at all.
        QVERIFY(ClashCore::decodeConnections(u"{\"connections\":null}"_s).isEmpty());
        QVERIFY_THROWS_EXCEPTION(std::exception, ClashCore::decodeConnections(QString()));
        QVERIFY(ClashCore::decodeExternalProviders(QString()).isEmpty());
        const auto providers = ClashCore::decodeExternalProviders(
            u"[{\"name\":\"p\",\"type\":\"Proxy\",\"count\":3,\"vehicle-type\":\"HTTP\",\"update-at\":\"2024-01-02T03:04:05Z\"}]"_s);
        QCOMPARE(providers.size(), 1);
        QCOMPARE(providers[0].count, 3);
        // Providers come as an array, so an object is refused even when it is empty.
        QVERIFY_THROWS_EXCEPTION(std::exception, ClashCore::decodeExternalProviders(u"{}"_s));
    }

    void proxiesDecodeOnWorker()
    {
        // An empty reply after a time-out gives no groups and no error.
        ManualTimerSource clock;
        ClashMessage messages;
        NoLink link(messages, clock);
        ClashCore core(link);
        test::Outcome<QList<Group>> out;
        // The task starts running inside this call and stops at its wait for the reply, so the
        // request is already pending when the clock moves. out is filled in by reference and must
        // outlive the task.
        auto driver = test::drive(core.getProxiesGroups(), out);
        // 5000 ms is the limit of getProxies, and NoLink sends nowhere, so this step ends the
        // request with an empty text.
        clock.advance(Millis(5000));
        // The clock is manual but the rest of the task may still need turns of the real event
        // loop, hence a polling check and not a plain one.
        QTRY_VERIFY(out.done);
        QVERIFY(!out.error);
        QVERIFY(out.value->isEmpty());
    }

    void initGeoCopiesOnlyMissingFiles()
    {
        QTemporaryDir assets;
        QTemporaryDir root;
        const QString home = root.filePath(u"home/sub"_s);
        // Every asset holds its own name, so a file copied under the wrong name would be noticed
        // as well as one not copied.
        for (const QString& name : ClashCore::geoFileNames())
            writeFile(QDir(assets.path()).filePath(name), "asset " + name.toUtf8());
        ClashMessage messages;
        QtTimerSource eventLoop;
        NoLink link(messages, eventLoop);
        ClashCore core(link, {.homeDirPath = home, .assetsDataPath = assets.path()});
        // The home directory is nested and does not exist yet; it has to be made before the user's
        // file can be written into it.
        QDir().mkpath(home);
        writeFile(QDir(home).filePath(u"GeoIP.dat"_s), "updated by the user");
        core.initGeo();
        for (const QString& name : ClashCore::geoFileNames()) {
            QFile f(QDir(home).filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The file that was there first keeps its bytes, and the others must match their
            // asset. Overwriting on start would lose geo data that the user had updated.
            QCOMPARE(f.readAll(), name == u"GeoIP.dat"_s ? QByteArray("updated by the user") : "asset " + name.toUtf8());
        }
        core.initGeo(); // all present: nothing to do
    }

    void initGeoFailureExitsNonZero()
    {
        QTemporaryDir assets; // empty: nothing to copy from
        QTemporaryDir home;
        ClashMessage messages;
        QtTimerSource eventLoop;
        NoLink link(messages, eventLoop);
        RecordingSink sink;
        // -1 is neither success nor the expected code, so a hook that was not called shows up in
        // the comparison with 1.
        int exitCode = -1;
        // The exit hook stands in for ending the process, which lets the test go on and look at
        // the code.
        ClashCore core(link, {.homeDirPath = home.path(), .assetsDataPath = assets.path(),
                              .exit = [&](int code) { exitCode = code; }});
        core.setErrorSink(&sink);
        // Called directly, initGeo lets its error out and reports nothing itself. init below goes
        // through the same failure but turns it into a notice, an exit code and a false result, so
        // exactly one notice is expected after both calls.
        QVERIFY_THROWS_EXCEPTION(GeoInitError, core.initGeo());
        const auto ok = test::run(core.init());
        // The outer optional tells whether the task ended in time, the bool inside it what init
        // returned. Both are checked, so a time-out cannot pass for the expected failure.
        QVERIFY(ok.has_value());
        QVERIFY(!*ok);
        QCOMPARE(exitCode, 1);
        QCOMPARE(sink.notices.size(), 1);
        QVERIFY(sink.notices[0].contains(u"geoip.metadb"_s));
        // A failed copy must leave no file behind: initGeo skips files that exist, so a stub would
        // keep the next start from copying the real one.
        QVERIFY(!QFile::exists(QDir(home.path()).filePath(u"geoip.metadb"_s)));
    }

    void shippedAssetsAreThere()
    {
        const QDir assets(orv::buildPath(ORV_BIN_DIR "/assets/data"));
        // QFileInfo gives size 0 for a file that does not exist, so this one check covers both
        // missing and empty assets.
        for (const QString& name : ClashCore::geoFileNames())
            QVERIFY2(QFileInfo(assets.filePath(name)).size() > 0, qPrintable(name));
        QFile db(assets.filePath(u"geoip.metadb"_s));
        QVERIFY(db.open(QIODevice::ReadOnly));
        // A MaxMind DB ends with its metadata, introduced by this marker.
        QVERIFY(db.readAll().contains("\xAB\xCD\xEFMaxMind.com"));
    }
};

QTEST_GUILESS_MAIN(TestClashCoreDecode)
#include "tst_ClashCoreDecode.moc"
