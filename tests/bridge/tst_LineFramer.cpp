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
        QTest::addColumn<QString>("last");

        QTest::newRow("lf") << QList<QByteArray>{"a\nb\n"} << QStringList{u"a"_s, u"b"_s} << QString();
        QTest::newRow("crlf") << QList<QByteArray>{"a\r\nb\r\n"} << QStringList{u"a"_s, u"b"_s} << QString();
        QTest::newRow("lone cr") << QList<QByteArray>{"a\rb\r"} << QStringList{u"a"_s, u"b"_s} << QString();
        QTest::newRow("crlf split between reads") << QList<QByteArray>{"a\r", "\nb\n"} << QStringList{u"a"_s, u"b"_s}
                                                   << QString();
        QTest::newRow("two crs are an empty line") << QList<QByteArray>{"a\r\rb\n"} << QStringList{u"a"_s, u""_s, u"b"_s}
                                                    << QString();
        QTest::newRow("line across reads") << QList<QByteArray>{"{\"me", "thod\"}\n"} << QStringList{u"{\"method\"}"_s}
                                            << QString();
        // "ü" is C3 BC and "€" E2 82 AC: cut inside both.
        QTest::newRow("utf-8 split") << QList<QByteArray>{"\xC3", "\xBC\xE2\x82", "\xAC\n"}
                                     << QStringList{u"ü€"_s} << QString();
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
        QTest::newRow("stream ends inside a character") << QList<QByteArray>{"a\nb\xE2\x82"} << QStringList{u"a"_s}
                                                        << u"b"_s + QChar(0xFFFD) + QChar(0xFFFD);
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
};

QTEST_GUILESS_MAIN(TestLineFramer)
#include "tst_LineFramer.moc"
