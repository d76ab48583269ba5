// The mixed port's reader of an HTTP request head decides the same however the head is split
// between reads: each case is scanned whole and in every split of two reads, and every verdict
// (where the head ends, or the answer it is refused with) must be the same. The reader of the
// address literals a request names must take exactly what the system's parser takes. The
// SOCKS5 login and the proxy credentials of a request are read as they were sent.

#include "inbound/InboundHead.h"
#include "net/Address.h"

#include <QtTest>

#include <arpa/inet.h>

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
        QTest::newRow("lines ended by bare LF") << QByteArray("GET http://h/ HTTP/1.1\nHost: h\n\nbody") << QByteArray("complete 32");
        QTest::newRow("blank bare LF after CR LF lines") << get + "Host: h\r\n\n" << QByteArray("complete 34");
        QTest::newRow("bare LF, head not ended") << QByteArray("GET http://h/ HTTP/1.1\nHost: h\n") << QByteArray("more");
        QTest::newRow("empty request line in bare LF") << QByteArray("\n") << QByteArray("refused 400 Bad Request");
        QTest::newRow("request line at its limit, bare LF") << QByteArray(32, 'r') + "\n\n" << QByteArray("complete 34");
        QTest::newRow("a TLS hello") << QByteArray("\x16\x03\x01\x00\xa5\x01", 6) << QByteArray("refused 400 Bad Request");
        QTest::newRow("a zero byte") << QByteArray("\x00", 1) << QByteArray("refused 400 Bad Request");
        QTest::newRow("a space first") << QByteArray(" GET") << QByteArray("refused 400 Bad Request");
        QTest::newRow("a method with a byte no method holds") << QByteArray("GE\x7fT / HTTP/1.1") << QByteArray("refused 400 Bad Request");
        QTest::newRow("any byte after the method") << QByteArray("GET \x01\x7f") << QByteArray("more");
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

    // The host of a request is taken as an address exactly where the system's parser takes it,
    // and then as the same address; anything else is a name. Each case is also given to the
    // system's parser, which must agree.
    void addressLiteralsAreReadAsTheSystemReadsThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected"); // the address as written back, "" for a name
        const struct {
            const char* name;
            QByteArray text;
            const char* expected;
        } cases[] = {
            {"IPv4", "127.0.0.1", "127.0.0.1"},
            {"IPv4 at the ends of its range", "0.0.0.0", "0.0.0.0"},
            {"IPv4 with every byte high", "255.255.255.255", "255.255.255.255"},
            {"IPv4 byte over 255", "1.2.3.256", ""},
            {"IPv4 with a leading zero", "127.000.0.1", ""},
            {"IPv4 of three parts", "1.2.3", ""},
            {"IPv4 of five parts", "1.2.3.4.5", ""},
            {"IPv4 with an empty part", "1..2.3", ""},
            {"IPv4 with a trailing dot", "1.2.3.4.", ""},
            {"IPv4 with a sign", "+1.2.3.4", ""},
            {"IPv4 with a NUL and more", QByteArray("1.2.3.4\0.5", 10), ""},
            {"IPv6", "::1", "::1"},
            {"IPv6 written long", "2001:0db8:0:0:0:0:0:1", "2001:db8::1"},
            {"IPv6 mapped IPv4", "::ffff:1.2.3.4", "::ffff:1.2.3.4"},
            {"IPv6 with a NUL and more", QByteArray("::1\0:2", 6), ""},
            {"IPv6 malformed", "1:::2", ""},
            {"a name", "example.org", ""},
            {"a name of digits and letters", "1.2.3.4a", ""},
            {"empty", "", ""},
        };
        for (const auto& c : cases)
            QTest::newRow(c.name) << c.text << QByteArray(c.expected);
    }
    void addressLiteralsAreReadAsTheSystemReadsThem()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        const auto address = tarnvik::parseAddress(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        QCOMPARE(QByteArray::fromStdString(address ? tarnvik::addressText(*address) : std::string()), expected);
        if (text.contains('\0'))
            return; // the system's parser reads only up to it
        unsigned char bytes[16];
        const bool system = ::inet_pton(AF_INET, text.constData(), bytes) == 1 || ::inet_pton(AF_INET6, text.constData(), bytes) == 1;
        QCOMPARE(address.has_value(), system);
    }

    // What a client on the LAN is refused: the addresses that lead to this host's own services
    // or its link only, in every way of writing them.
    void hostOnlyAddresses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("hostOnly");
        const struct {
            const char* text;
            bool hostOnly;
        } cases[] = {
            {"127.0.0.1", true},       {"127.255.255.254", true},  {"126.255.255.255", false},   {"128.0.0.1", false},
            {"169.254.0.1", true},     {"169.254.255.255", true},  {"169.255.0.1", false},       {"169.253.255.255", false},
            {"0.0.0.0", true},         {"::", true},               {"::1", true},                {"::2", false},
            {"fe80::1", true},         {"febf:ffff::1", true},     {"fec0::1", false},           {"fe7f::1", false},
            {"::ffff:127.0.0.1", true}, {"::ffff:169.254.1.1", true}, {"::ffff:0.0.0.0", true},  {"::ffff:10.0.0.1", false},
            {"::127.0.0.1", true},     {"::10.0.0.1", false},      {"10.0.0.1", false},          {"192.168.1.1", false},
            {"192.0.2.2", false},      {"fd00::2", false},         {"2001:db8::1", false},       {"8.8.8.8", false},
        };
        for (const auto& c : cases)
            QTest::newRow(c.text) << QByteArray(c.text) << c.hostOnly;
    }
    void hostOnlyAddresses()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, hostOnly);
        const auto address = tarnvik::parseAddress(text.toStdString());
        QVERIFY(address.has_value());
        QCOMPARE(tarnvik::isHostOnlyAddress(*address), hostOnly);
    }

    // A SOCKS5 login (RFC 1929) is read to its last byte and no further; until then the reader
    // asks for exactly what it lacks.
    void socksLoginsAreReadWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected"); // "need N", "bad", or "user/password"
        QTest::newRow("nothing yet") << QByteArray() << QByteArray("need 2");
        QTest::newRow("the user's length only") << QByteArray("\x01\x03", 2) << QByteArray("need 6");
        QTest::newRow("the user, no password length") << QByteArray("\x01\x03orv", 5) << QByteArray("need 6");
        QTest::newRow("half the password") << QByteArray("\x01\x03orv\x04pa", 8) << QByteArray("need 10");
        QTest::newRow("whole, with the request behind it") << QByteArray("\x01\x03orv\x04pass\x05\x01", 12)
                                                           << QByteArray("orv/pass");
        QTest::newRow("empty user and password") << QByteArray("\x01\x00\x00", 3) << QByteArray("/");
        QTest::newRow("the longest") << QByteArray("\x01\xff", 2) + QByteArray(255, 'u') + QByteArray("\xff", 1) + QByteArray(255, 'p')
                                     << QByteArray(255, 'u') + "/" + QByteArray(255, 'p');
        QTest::newRow("another version") << QByteArray("\x05\x03orv\x04pass", 10) << QByteArray("bad");
    }
    void socksLoginsAreReadWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        const auto login = tarnvik::inbound::readSocksLogin(std::string_view(bytes.constData(), bytes.size()));
        QByteArray got;
        if (login.malformed)
            got = "bad";
        else if (static_cast<qsizetype>(login.need) > bytes.size())
            got = "need " + QByteArray::number(static_cast<qulonglong>(login.need));
        else
            got = QByteArray(login.user.data(), login.user.size()) + "/" + QByteArray(login.password.data(), login.password.size());
        QCOMPARE(got, expected);
    }

    // A head is read alike whether its lines end in CR LF or a bare LF, and goes on to the origin
    // in CR LF; a header line that is not a name and a colon, or that holds a CR, is refused.
    void requestsAreReadWhateverTheirLineEnds_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("forward"); // empty: refused
        const QByteArray forward("GET /a HTTP/1.1\r\nHost: h\r\nAccept: */*\r\nConnection: close\r\n\r\n");
        QTest::newRow("CR LF") << QByteArray("GET http://h/a HTTP/1.1\r\nHost: h\r\nAccept: */*\r\n") << forward;
        QTest::newRow("bare LF") << QByteArray("GET http://h/a HTTP/1.1\nHost: h\nAccept: */*\n") << forward;
        QTest::newRow("both") << QByteArray("GET http://h/a HTTP/1.1\nHost: h\r\nAccept: */*\n") << forward;
        QTest::newRow("a line without a colon") << QByteArray("GET http://h/a HTTP/1.1\nHost: h\nGET / HTTP/1.1\n") << QByteArray();
        QTest::newRow("a space before the colon") << QByteArray("GET http://h/a HTTP/1.1\nHost : h\n") << QByteArray();
        QTest::newRow("a folded line") << QByteArray("GET http://h/a HTTP/1.1\nHost: h\n Accept: */*\n") << QByteArray();
        QTest::newRow("an empty name") << QByteArray("GET http://h/a HTTP/1.1\n: h\n") << QByteArray();
        QTest::newRow("a CR inside a line") << QByteArray("GET http://h/a HTTP/1.1\nHost: h\rX: y\n") << QByteArray();
    }
    void requestsAreReadWhateverTheirLineEnds()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, forward);
        const auto request = tarnvik::inbound::parseHttpRequest(head.toStdString());
        QCOMPARE(QByteArray::fromStdString(request.forward), forward);
        QCOMPARE(request.refusal.empty(), !forward.isEmpty());
    }

    // The credentials of a request are those of its Proxy-Authorization header in the Basic
    // scheme, whatever the spelling of the header's name and scheme.
    void basicCredentialsAreTakenFromTheHead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("credentials");
        const QByteArray connect("CONNECT example.org:443 HTTP/1.1\r\n");
        QTest::newRow("CONNECT") << connect + "Proxy-Authorization: Basic b3J2OnB3\r\n" << QByteArray("b3J2OnB3");
        QTest::newRow("any case, spaces around")
            << connect + "proxy-AUTHORIZATION:   bAsIc   b3J2OnB3  \r\n" << QByteArray("b3J2OnB3");
        QTest::newRow("plain request") << QByteArray("GET http://example.org/ HTTP/1.1\r\nHost: example.org\r\n"
                                                     "Proxy-Authorization: Basic b3J2OnB3\r\n")
                                       << QByteArray("b3J2OnB3");
        QTest::newRow("another scheme") << connect + "Proxy-Authorization: Digest username=orv\r\n" << QByteArray();
        QTest::newRow("the origin's header is not the proxy's") << connect + "Authorization: Basic b3J2OnB3\r\n"
                                                                << QByteArray();
        QTest::newRow("none") << connect + "Host: example.org\r\n" << QByteArray();
    }
    void basicCredentialsAreTakenFromTheHead()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, credentials);
        const auto request = tarnvik::inbound::parseHttpRequest(head.toStdString());
        QVERIFY(request.refusal.empty());
        QCOMPARE(QByteArray::fromStdString(request.basicCredentials), credentials);
        // The proxy's credentials never travel on to the origin.
        QVERIFY(!QByteArray::fromStdString(request.forward).contains("b3J2OnB3") || head.contains("\r\nAuthorization"));
    }
};

QTEST_GUILESS_MAIN(TstInboundHead)
#include "tst_inboundhead.moc"
