/*
 * Feeds byte chunks to a LineFramer, cut where separate reads might cut them, and compares the
 * decoded lines. feed() returns the lines that a chunk completes, and finish() gives the
 * unterminated rest once the stream has ended. A partial line, a half-read character, a carriage
 * return at the end of a chunk and the dropping of a long line all carry over to the next chunk,
 * so order matters.
 */
#include "bridge/LineFramer.h"

#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

class TestLineFramer : public QObject {
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        // What finish() should give; an empty string also stands for no rest at all.
        QTest::addColumn<QString>("last");

        QTest::newRow("lf") << QList<QByteArray>{"a\nb\n"} << QStringList{u"a"_s, u"b"_s} << QString();
        QTest::newRow("crlf") << QList<QByteArray>{"a\r\nb\r\n"} << QStringList{u"a"_s, u"b"_s} << QString();
        // The final CR completes "b" within feed(), without waiting to see whether an LF follows.
        QTest::newRow("lone cr") << QList<QByteArray>{"a\rb\r"} << QStringList{u"a"_s, u"b"_s} << QString();
        // "a" is already complete at the CR, so the LF that opens the next read must be swallowed
        // or an empty line would appear.
        QTest::newRow("crlf split between reads") << QList<QByteArray>{"a\r", "\nb\n"} << QStringList{u"a"_s, u"b"_s}
                                                   << QString();
        QTest::newRow("two crs are an empty line") << QList<QByteArray>{"a\r\rb\n"} << QStringList{u"a"_s, u""_s, u"b"_s}
                                                    << QString();
        QTest::newRow("line across reads") << QList<QByteArray>{"{\"me", "thod\"}\n"} << QStringList{u"{\"method\"}"_s}
                                            << QString();
        // "ü" is C3 BC and "€" E2 82 AC: cut inside both.
        QTest::newRow("utf-8 split") << QList<QByteArray>{"\xC3", "\xBC\xE2\x82", "\xAC\n"}
                                     << QStringList{u"ü€"_s} << QString();
        // The literal is in two pieces because b is a hex digit and would otherwise join the
        // escape.
        QTest::newRow("malformed byte") << QList<QByteArray>{"a\xFF" "b\n"}
                                        << QStringList{u"a"_s + QChar(0xFFFD) + u"b"_s}
                                        << QString();
        // A lead byte whose sequence never completes, cut at the end of a read: the byte after it
        // (a quote, a line end) is kept.
        QTest::newRow("malformed sequence at the end of a read") << QList<QByteArray>{"a\xCD", "\"b\n"}
                                                                 << QStringList{u"a"_s + QChar(0xFFFD) + u"\"b"_s}
                                                                 << QString();
        QTest::newRow("malformed sequence before a line end in the next read")
            << QList<QByteArray>{"a\xCD", "\nb\n"} << QStringList{u"a"_s + QChar(0xFFFD), u"b"_s} << QString();
        // E2 82 lacks its third byte; finish() gives one replacement character for each of the two
        // bytes.
        QTest::newRow("stream ends inside a character") << QList<QByteArray>{"a\nb\xE2\x82"} << QStringList{u"a"_s}
                                                        << u"b"_s + QChar(0xFFFD) + QChar(0xFFFD);
        // The second mark opens a line but not the stream, so it stays as U+FEFF, even though it
        // is split between reads.
        QTest::newRow("byte order mark skipped at the start only")
            << QList<QByteArray>{"\xEF\xBB\xBF" "a\n\xEF\xBB", "\xBF" "b\n"} << QStringList{u"a"_s, QChar(0xFEFF) + u"b"_s}
            << QString();
        QTest::newRow("text after the last terminator") << QList<QByteArray>{"a\nrest"} << QStringList{u"a"_s}
                                                         << QStringLiteral("rest");
    }

    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(QString, last);
        LineFramer framer;
        QStringList got;
        for (const QByteArray& c : chunks)
            got += framer.feed(c);
        QCOMPARE(got, lines);
        QCOMPARE(framer.finish().value_or(QString()), last);
    }

    // A line longer than the limit is dropped whole, up to its terminator, and counted; the
    // lines around it come through as they are.
    void overLongLinesAreDropped_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("dropped");
        // Eight bytes fit a limit of 8: the terminator does not count.
        QTest::newRow("at the limit") << QList<QByteArray> { "12345678\n" } << QStringList { u"12345678"_s } << 0;
        QTest::newRow("in one read") << QList<QByteArray> { "a\n123456789\nb\n" } << QStringList { u"a"_s, u"b"_s }
                                     << 1;
        // 4 + 5 bytes pass the limit in the second read; the rest up to the newline belongs to the
        // same line, so the count is 1.
        QTest::newRow("across reads") << QList<QByteArray> { "1234", "56789", "0123456789", "x\nb\n" }
                                      << QStringList { u"b"_s } << 1;
        QTest::newRow("crlf after a dropped line")
            << QList<QByteArray> { "123456789\r", "\nb\r\n" } << QStringList { u"b"_s } << 1;
        QTest::newRow("two in a row") << QList<QByteArray> { "123456789\n987654321\nok\n" } << QStringList { u"ok"_s }
                                      << 2;
        // Ten bytes without a terminator still count as a dropped line, and finish() returns
        // nothing for them.
        QTest::newRow("cut off by the end of the stream")
            << QList<QByteArray> { "a\n1234567890" } << QStringList { u"a"_s } << 1;
    }
    void overLongLinesAreDropped()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(int, dropped);
        // A limit of 8 bytes keeps the rows short.
        LineFramer framer(8);
        QStringList got;
        for (const QByteArray& c : chunks)
            got += framer.feed(c);
        QCOMPARE(framer.finish(), std::nullopt);
        QCOMPARE(got, lines);
        QCOMPARE(framer.takeDropped(), dropped);
        // Taking the count resets it.
        QCOMPARE(framer.takeDropped(), 0);
    }

    // The link's own limit is the core's: 64 MiB.
    void theLimitIsTheCores()
    {
        LineFramer framer;
        const QByteArray big(kCoreLineLimit, 'x');
        const QByteArray atTheLimit = big + '\n';
        // value(0) gives an empty string if no line came, so a failure shows as a size mismatch.
        // The text is ASCII, so characters equal bytes.
        QCOMPARE(framer.feed(atTheLimit).value(0).size(), kCoreLineLimit);
        // Exactly at the limit and unterminated, the line is still pending; the "y" in the next
        // chunk takes it one byte over, and only "z" comes out.
        QCOMPARE(framer.feed(big).size(), 0);
        QCOMPARE(framer.feed("y\nz\n"), QStringList { u"z"_s });
        QCOMPARE(framer.takeDropped(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLineFramer)
#include "tst_LineFramer.moc"
