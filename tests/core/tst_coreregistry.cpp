// The text the core announces a new connection with must be the text the JSON library writes
// for that connection's document, byte for byte: the client reads the announcements and the
// connection list alike, and the announcement is written without building the document.

#include "Registry.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <cstdint>

using tarnvik::ConnectionRecord;
using tarnvik::ConnectionRegistry;

namespace {

QByteArray libraryText(const ConnectionRecord& record)
{
    return QByteArray::fromStdString(
        ConnectionRegistry::toJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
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
        QCOMPARE(QByteArray::fromStdString(ConnectionRegistry::toText(r)), libraryText(r));
        r.chains.clear();
        r.uid = INT64_MIN;
        QCOMPARE(QByteArray::fromStdString(ConnectionRegistry::toText(r)), libraryText(r));
    }
};

QTEST_GUILESS_MAIN(TstCoreRegistry)
#include "tst_coreregistry.moc"
