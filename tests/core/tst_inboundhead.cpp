// The mixed port's reader of an HTTP request head decides the same however the head is split
// between reads: each case is scanned whole and in every split of two reads, and every verdict
// (where the head ends, or the answer it is refused with) must be the same.

#include "InboundHead.h"

#include <QtTest>

#include <string>

using tarnvik::inbound::HeadLimits;
using tarnvik::inbound::HeadScanner;

namespace {

// The verdict as text: "complete <bytes>", "refused <status>" or "more".
std::string verdict(HeadScanner& scanner, HeadScanner::State state)
{
    switch (state) {
    case HeadScanner::State::Complete:
        return "complete " + std::to_string(scanner.consumed());
    case HeadScanner::State::Refused:
        return "refused " + scanner.refusal();
    case HeadScanner::State::More:
        break;
    }
    return "more";
}

} // namespace

class TstInboundHead : public QObject {
    Q_OBJECT

private slots:
    void verdictDoesNotDependOnTheReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray get = "GET http://h/ HTTP/1.1\r\n"; // 24 bytes
        QTest::newRow("whole head") << get + "Host: h\r\n\r\nbody" << QByteArray("complete 35");
        QTest::newRow("head not ended") << get + "Host: h\r\n" << QByteArray("more");
        QTest::newRow("empty request line") << QByteArray("\r\n\r\n") << QByteArray("refused 400 Bad Request");
        // Limits of 32 (request line), 16 (header line) and 64 (head) bytes.
        QTest::newRow("request line at its limit") << QByteArray(32, 'r') + "\r\n\r\n" << QByteArray("complete 36");
        QTest::newRow("request line one over") << QByteArray(33, 'r') << QByteArray("refused 414 URI Too Long");
        QTest::newRow("request line over, CR waiting") << QByteArray(32, 'r') + "\r" << QByteArray("more");
        QTest::newRow("request line over, CR then more") << QByteArray(32, 'r') + "\rx" << QByteArray("refused 414 URI Too Long");
        QTest::newRow("long request line reaching past the head")
            << QByteArray(80, 'r') << QByteArray("refused 414 URI Too Long");
        QTest::newRow("header line one over") << get + QByteArray(17, 'h') + "\r\n\r\n"
                                              << QByteArray("refused 431 Request Header Fields Too Large");
        const QByteArray lines = get + QByteArray(14, 'a') + "\r\n" + QByteArray(14, 'b') + "\r\n" + "cccc\r\n"; // 62 bytes
        QTest::newRow("head ending at the limit") << lines + "\r\n" << QByteArray("complete 64");
        QTest::newRow("head filling the limit") << lines + "xx" << QByteArray("refused 431 Request Header Fields Too Large");
        QTest::newRow("head past the limit") << lines + "xx\r\n\r\n" << QByteArray("refused 431 Request Header Fields Too Large");
    }
    void verdictDoesNotDependOnTheReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        const HeadLimits limits{32, 16, 64};
        const std::string all = bytes.toStdString();
        HeadScanner whole(limits);
        QCOMPARE(QByteArray::fromStdString(verdict(whole, whole.scan(all))), expected);
        for (std::size_t split = 1; split < all.size(); ++split) {
            HeadScanner pieces(limits);
            auto state = pieces.scan(std::string_view(all).substr(0, split));
            if (state == HeadScanner::State::More)
                state = pieces.scan(all);
            QVERIFY2(verdict(pieces, state) == expected.toStdString(),
                     qPrintable(QStringLiteral("split at %1: %2").arg(split).arg(QString::fromStdString(verdict(pieces, state)))));
        }
    }
};

QTEST_GUILESS_MAIN(TstInboundHead)
#include "tst_inboundhead.moc"
