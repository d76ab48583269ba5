// The text the core announces a new connection with must be the text the JSON library writes
// for that connection's document, byte for byte, escaped as the inside of a JSON string: the
// client reads the announcements and the connection list alike, and the announcement is
// written without building the document.
// The registry itself lists, closes and forgets connections as one list would, however it
// keeps them, and announces each new one once.

#include "inbound/Registry.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

using tarnvik::ConnectionRecord;
using tarnvik::ConnectionRegistry;

namespace {

QByteArray libraryText(const ConnectionRecord& record)
{
    return QByteArray::fromStdString(
        ConnectionRegistry::toJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The document's text as it stands inside a JSON string, which is how an announcement carries it.
QByteArray embeddedText(const QByteArray& text)
{
    const std::string quoted = nlohmann::ordered_json(text.toStdString()).dump();
    return QByteArray::fromStdString(quoted.substr(1, quoted.size() - 2));
}

} // namespace

class TstCoreRegistry : public QObject {
    Q_OBJECT

private slots:
    void announcementIsTheDocumentsText_data()
    {
        QTest::addColumn<QByteArray>("text"); // in every string field of the record
        QTest::newRow("plain") << QByteArray("www.example.test");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c\"");
        QTest::newRow("control characters") << QByteArray("tab\there\nnew\x01\x1f");
        QTest::newRow("delete") << QByteArray("del\x7f");
        QTest::newRow("multi-byte letters") << QByteArray("caf\xc3\xa9 \xe4\xb8\xad");
        QTest::newRow("not UTF-8") << QByteArray("lone\xff lead\xc3 cut\xe4\xb8");
    }
    void announcementIsTheDocumentsText()
    {
        QFETCH(QByteArray, text);
        const std::string s = text.toStdString();
        ConnectionRecord r;
        for (std::string* field : {&r.id, &r.start, &r.network, &r.sourceIP, &r.sourcePort, &r.destinationIP,
                                   &r.destinationPort, &r.host, &r.process, &r.remoteDestination})
            *field = s;
        r.upload = UINT64_MAX;
        r.download = 0;
        r.uid = -1;
        r.chains = {s, "GLOBAL"};
        QCOMPARE(QByteArray::fromStdString(ConnectionRegistry::toEmbeddedText(r)), embeddedText(libraryText(r)));
        r.chains.clear();
        r.uid = INT64_MIN;
        QCOMPARE(QByteArray::fromStdString(ConnectionRegistry::toEmbeddedText(r)), embeddedText(libraryText(r)));
    }

    // A byte that needs an escape is found wherever it stands, in the blocks of eight the text is
    // looked at in or in the bytes after them, and the bytes next to those that need one pass.
    void everyByteThatNeedsAnEscapeIsFound()
    {
        for (const char special : {'"', '\\', '\x00', '\x1f', '\x7f', '\x80', '\xff', ' ', '~', '!', '#', '[', ']'}) {
            for (std::size_t size = 1; size <= 19; ++size) {
                for (std::size_t at = 0; at < size; ++at) {
                    ConnectionRecord r;
                    r.host = std::string(size, 'a');
                    r.host[at] = special;
                    QCOMPARE(QByteArray::fromStdString(ConnectionRegistry::toEmbeddedText(r)), embeddedText(libraryText(r)));
                }
            }
        }
    }

    void connectionsAreListedClosedAndForgottenAsOne()
    {
        ConnectionRegistry registry;
        std::vector<std::string> announced;
        registry.onNewConnection([&](const ConnectionRecord& r, std::string&& text) {
            QCOMPARE(QByteArray::fromStdString(text), embeddedText(libraryText(r)));
            announced.push_back(r.id);
        });
        std::vector<std::string> closed;
        std::vector<std::string> ids;
        for (int i = 0; i < 40; ++i) {
            ConnectionRecord r;
            r.id = "id-" + std::to_string(100 + (i * 37) % 40); // added out of order
            r.host = "host-" + r.id;
            r.close = [&closed, id = r.id] { closed.push_back(id); };
            registry.add(std::move(r))->add(static_cast<std::uint64_t>(i), 1);
            ids.push_back("id-" + std::to_string(100 + (i * 37) % 40));
        }
        QCOMPARE(announced, ids);
        std::sort(ids.begin(), ids.end());

        auto listed = [&] {
            std::vector<std::string> out;
            const auto list = registry.toJson();
            for (const auto& c : list["connections"])
                out.push_back(c["id"].get<std::string>());
            return out;
        };
        QCOMPARE(listed(), ids);
        const auto all = registry.toJson();
        QCOMPARE(all["uploadTotal"].get<std::uint64_t>(), std::uint64_t(39 * 40 / 2));
        QCOMPARE(all["downloadTotal"].get<std::uint64_t>(), std::uint64_t(40));

        // The same id again replaces the entry without a second announcement.
        ConnectionRecord again;
        again.id = "id-105";
        again.host = "replaced";
        registry.add(std::move(again));
        QCOMPARE(announced.size(), std::size_t(40));
        QCOMPARE(listed(), ids);

        QVERIFY(registry.close("id-110"));
        QVERIFY(!registry.close("id-110"));
        QVERIFY(!registry.close("id-999"));
        QCOMPARE(closed, std::vector<std::string>{"id-110"});
        registry.remove("id-111");
        registry.remove("id-999");
        std::erase(ids, "id-110");
        std::erase(ids, "id-111");
        QCOMPARE(listed(), ids);

        closed.clear();
        registry.closeAll();
        std::erase(ids, "id-105"); // its replacement has no closer
        std::sort(closed.begin(), closed.end());
        QCOMPARE(closed, ids);
        QVERIFY(listed().empty());
    }
};

QTEST_GUILESS_MAIN(TstCoreRegistry)
#include "tst_coreregistry.moc"
