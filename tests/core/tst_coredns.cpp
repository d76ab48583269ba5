// The core's resolver and DNS listener against real name servers on 127.0.0.1: dnsmasq for
// plain DNS over UDP and TCP, unbound for DNS over TLS and over HTTPS (with a certificate
// made here), dig as the listener's client and curl through the mixed port.

#include "support/BuildPath.h"
#include "support/TestTime.h"
#include "CoreHarness.h"
#include "DataPlaneKit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using Json = nlohmann::json;
using namespace dataplane;

namespace {

// Runs a helper program to its end and reports whether it worked. A program that cannot be
// started, one still running after the scaled 30 seconds, a crash and a non-zero exit code all
// give false. The exit status is checked before the exit code because the code means nothing after
// a crash.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    return p.waitForFinished(orv::test::scaled(30000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Servers the test starts go with it, also when it crashes.
void dieWithParent(QProcess& process)
{
    // The modifier runs in the child between fork and exec, and the death signal setting survives
    // the exec, so the kernel kills the server when its parent goes, whatever the reason. It takes
    // effect at the next start, so this must be called before process.start().
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// One dnsmasq answering fixed names and logging every query it gets.
class Dnsmasq {
public:
    // The port and the log path are fixed in the initialiser list because the arguments are built
    // from both. The constructor starts the process without waiting for it; ready() does the
    // waiting, so several servers can come up side by side.
    Dnsmasq(const QString& dir, const QString& name, const QStringList& records) : m_port(freePort()), m_log(dir + QStringLiteral("/") + name + QStringLiteral(".log"))
    {
        // The empty configuration file, --no-resolv and --no-hosts keep the machine's own DNS
        // settings out: there is no upstream server, and the names known are those in records. By
        // default dnsmasq gives its configured names a lifetime of zero; --local-ttl=300 makes the
        // answers worth caching, which the cache check in listenerAnswersDig needs. The log
        // facility is the file that queries() reads.
        QStringList args{QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
                         QStringLiteral("--no-hosts"), QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
                         QStringLiteral("--port=%1").arg(m_port), QStringLiteral("--user=root"),
                         QStringLiteral("--pid-file="), QStringLiteral("--local-ttl=300"), QStringLiteral("--log-queries"),
                         QStringLiteral("--log-facility=") + m_log};
        // The --user option is meant for a run as root, where dnsmasq would otherwise change to
        // another account. For other users it is taken out again, and this happens before the
        // records are appended, so the filter sees just the fixed options.
        if (::getuid() != 0)
            args.removeIf([](const QString& a) { return a.startsWith(QStringLiteral("--user=")); });
        args << records;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dieWithParent(m_process);
        m_process.start(QStringLiteral("dnsmasq"), args);
    }
    ~Dnsmasq()
    {
        // A polite stop first, then a kill if dnsmasq has not ended in time. The last wait
        // collects the killed process, so that the QProcess is not destroyed while its child still
        // runs; after a normal end it returns at once.
        m_process.terminate();
        if (!m_process.waitForFinished(orv::test::scaled(3000)))
            m_process.kill();
        m_process.waitForFinished(orv::test::scaled(1000));
    }
    // The port is waited for after the program is known to run, so a dnsmasq that cannot be
    // started fails here without a wait for a port that will not open.
    bool ready() { return m_process.waitForStarted() && waitForPort(m_port); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }
    // Queries of this type for this name so far ("A", "AAAA").
    int queries(const QString& type, const QString& name) const
    {
        return int(readAll(m_log).count(QStringLiteral("query[%1] %2 from").arg(type, name).toUtf8()));
    }

private:
    quint16 m_port;
    QString m_log;
    QProcess m_process;
};

// What dig printed, reduced to the parts the tests compare. The status is the word from the
// reply's header, such as NOERROR, and stays empty when no reply came, which is how tests tell
// that nothing listens. The addresses hold the data of each answer line, so for a TXT query they
// are the texts with their quotes.
struct DigResult {
    QString status;
    QStringList addresses;
};

DigResult dig(quint16 port, const QString& name, const QString& type = QStringLiteral("A"), bool tcp = false)
{
    QProcess p;
    p.start(QStringLiteral("dig"), {QStringLiteral("@127.0.0.1"), QStringLiteral("-p"), QString::number(port), name, type,
                                    tcp ? QStringLiteral("+tcp") : QStringLiteral("+notcp"), QStringLiteral("+tries=1"),
                                    QStringLiteral("+time=8"), QStringLiteral("+noall"), QStringLiteral("+comments"), QStringLiteral("+answer")});
    p.waitForFinished(orv::test::scaled(15000));
    DigResult out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (const auto at = line.indexOf(QStringLiteral("status: ")); at >= 0)
            out.status = line.mid(at + 8).section(QLatin1Char(','), 0, 0);
        else if (!line.startsWith(QLatin1Char(';')) && !line.trimmed().isEmpty())
            out.addresses << line.section(QLatin1Char('\t'), -1).trimmed();
    }
    return out;
}

// A name server whose UDP answers are larger than any datagram a resolver takes (the query
// echoed, padded to 5,000 bytes) and whose TCP answers are right: one A record, 127.0.0.9.
class OversizeServer {
public:
    // Both sockets take the same port number, as a resolver that turns from UDP to TCP stays with
    // the server's address. They are bound and listening before the thread starts, so a query sent
    // right after construction waits in the kernel and the class needs no ready() of its own.
    OversizeServer() : m_port(static_cast<quint16>(freePort()))
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(m_port);
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const auto* address = reinterpret_cast<const sockaddr*>(&at);
        // Without both sockets the test would prove nothing, so a failed bind or listen ends the
        // whole program instead of leaving a half working server.
        if (::bind(m_udp, address, sizeof at) != 0 || ::bind(m_tcp, address, sizeof at) != 0 || ::listen(m_tcp, 8) != 0)
            qFatal("the oversize name server cannot listen");
        m_thread = std::thread([this] { serve(); });
    }
    ~OversizeServer()
    {
        // The thread looks at the flag at least after each poll of 50 ms. It is joined before the
        // sockets are closed, since it would otherwise poll and read descriptors that are gone or
        // already belong to something else.
        m_stop = true;
        m_thread.join();
        ::close(m_udp);
        ::close(m_tcp);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    int tcpQueries() const { return m_tcpQueries; }

private:
    // The query's header and question, answered with one A record.
    static QByteArray answer(const QByteArray& query)
    {
        // The header takes 12 bytes, then come the labels, each behind its length byte, up to the
        // zero byte of the root. For big.test the walk goes 12, 16, 21 and stops there; the 5
        // bytes more are the root label, two of type and two of class, so the first 26 bytes are
        // kept. The length is read as unsigned so that it cannot step backwards.
        int end = 12;
        while (end < query.size() && query[end] != 0)
            end += 1 + static_cast<unsigned char>(query[end]);
        QByteArray out = query.left(end + 5); // the root label, type and class
        out[2] = char(0x81);                  // a response, recursion desired
        out[3] = char(0x80);                  // recursion available, no error
        out[6] = 0;
        out[7] = 1; // one answer
        // The authority and additional counts must be zero because whatever followed the question,
        // such as an OPT record, was cut off above. A count left over from the query would promise
        // records that the reply does not hold.
        out[8] = out[9] = out[10] = out[11] = 0;
        // The record names its owner by a pointer to offset 12, where the question's name starts,
        // so the same 16 bytes fit whatever name was asked. They go on with type A, class IN, a
        // lifetime of 60 seconds and the four address bytes.
        return out + QByteArray::fromHex("c00c000100010000003c00047f000009");
    }

    // The loop of the server's own thread, which owns all traffic on both sockets until m_stop is
    // set. It takes at most one datagram and one connection in each round, and one query per
    // connection.
    void serve()
    {
        while (!m_stop) {
            pollfd fds[2] = {{m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}};
            // The short timeout is there for m_stop: with an endless wait, the destructor's join
            // would hang when no more queries come. A timeout and an interrupted poll are treated
            // alike and lead back to the check of the flag.
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                char buffer[1500];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const auto n = ::recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                // Anything shorter than a DNS header is dropped, as there would be no flags byte
                // to change.
                if (n >= 12) {
                    QByteArray big(buffer, static_cast<int>(n));
                    // This marks the echo as a response and leaves the truncation bit clear. The
                    // resolver therefore gets no hint from the flags and has to notice by the size
                    // alone that it cannot use the datagram.
                    big[2] = char(0x81);
                    big.resize(5000);
                    ::sendto(m_udp, big.constData(), static_cast<size_t>(big.size()), 0, reinterpret_cast<sockaddr*>(&from), length);
                }
            }
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(m_tcp, nullptr, nullptr, SOCK_CLOEXEC);
                unsigned char head[2];
                // Over TCP a DNS message follows a length of two bytes, high byte first.
                // MSG_WAITALL makes each read wait for the full amount, so a query that arrives in
                // pieces is still read whole.
                if (fd >= 0 && ::recv(fd, head, 2, MSG_WAITALL) == 2) {
                    QByteArray query(head[0] << 8 | head[1], 0);
                    if (::recv(fd, query.data(), static_cast<size_t>(query.size()), MSG_WAITALL) == query.size()) {
                        // Counted before the reply is sent: once the test has seen the answer,
                        // tcpQueries() already includes this query.
                        ++m_tcpQueries;
                        const QByteArray reply = answer(query);
                        // The reply carries the same two-byte length in front. For big.test it is
                        // 26 bytes of header and question plus 16 of record, 42 in all, sent as 0
                        // and 42. MSG_NOSIGNAL turns a connection closed by the core into an error
                        // result, where a SIGPIPE would end the test program.
                        const char length[2] = {char(reply.size() >> 8), char(reply.size() & 0xff)};
                        ::send(fd, length, 2, MSG_NOSIGNAL);
                        ::send(fd, reply.constData(), static_cast<size_t>(reply.size()), MSG_NOSIGNAL);
                    }
                }
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }

    quint16 m_port;
    int m_udp = -1;
    int m_tcp = -1;
    // Written by the destructor and read by the thread, hence atomic, as is the counter below,
    // which goes the other way: the thread writes it and the test reads it.
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_tcpQueries = 0;
    std::thread m_thread;
};

// Six TXT records of 250 bytes for big.pat.test: together more than a datagram answer holds.
QStringList bigTxtRecords()
{
    // Each text stays under the 255 bytes that one TXT string can hold, and each repeats a letter
    // of its own, a to f, so no two records are the same. Together the texts come to 1,500 bytes,
    // well over the 512 of a datagram without EDNS.
    QStringList out;
    for (char c = 'a'; c < 'g'; ++c)
        out << QStringLiteral("--txt-record=big.pat.test,") + QString(250, QLatin1Char(c));
    return out;
}

// TXT records of 250 bytes under pat.test: one for one.pat.test (an answer of about 300
// bytes), three for mid.pat.test (about 800) and seventeen for huge.pat.test (over 4 KiB).
QStringList txtRecords(const char* name, int count)
{
    // In an answer each record takes 12 bytes of owner pointer and fixed fields, one length byte
    // and the 250 of text, 263 together. With header and question that makes 293 bytes for one
    // record, 819 for three and 4,502 for seventeen. The letters run from a, so a count up to 26
    // stays within the lower-case letters and free of duplicates.
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("--txt-record=%1.pat.test,").arg(QLatin1String(name)) + QString(250, QLatin1Char(char('a' + i)));
    return out;
}

// A query for name and type as a client writes it: id 0x5eed, recursion desired; with
// ednsPayload, an OPT record offering answers of that size.
QByteArray queryFor(const QByteArray& name, quint16 type, quint16 ednsPayload = 0)
{
    // The two headers differ in the last count, the additional records: one when an OPT record
    // follows, else none. A payload of 0 means no OPT record, so this helper cannot write a query
    // that offers 0 bytes.
    QByteArray out = QByteArray::fromHex(ednsPayload ? "5eed01000001000000000001" : "5eed01000001000000000000");
    // Turns "big.pat.test" into 3 big 3 pat 4 test, 14 bytes with the closing root label. The name
    // must come without a trailing dot: the split would yield an empty label, whose zero byte ends
    // the name, and the one added below would then be read as part of the type.
    for (const QByteArray& label : name.split('.'))
        out += char(label.size()) + label;
    out += '\0';
    out += char(type >> 8);
    out += char(type & 0xff);
    // The class IN, which ends the question.
    out += QByteArray::fromHex("0001");
    if (ednsPayload) {
        // An OPT record has the root as its owner, hence the zero byte, then type 41. The field
        // that holds the class in other records carries the size offered: 1232 goes out as 04 d0.
        // Six zero bytes follow for the extended flags and an empty option list, so the record is
        // 11 bytes long, which udpAnswersFitTheAsker relies on when it looks for one at the end of
        // a reply.
        out += QByteArray::fromHex("000029");
        out += char(ednsPayload >> 8);
        out += char(ednsPayload & 0xff);
        out += QByteArray::fromHex("000000000000");
    }
    return out;
}

} // namespace

// The name servers, the origin and the certificate are made once and serve the whole run, while
// each test function and each data row gets a core of its own. A typical test applies a
// configuration, starts the listener, then asks with dig or raw datagrams and connects with curl
// through the mixed port. The servers give different addresses for the same name, so the address
// that comes back tells which server was used; the servers' query logs tell who was asked at all.
class CoreDnsTest : public QObject {
    Q_OBJECT

private:
    // Holds the servers' logs, the key, the certificate and the unbound configuration. It is
    // declared before the servers, so it is destroyed after them and they do not lose their files
    // while they run.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Origin> origin;
    // main: the first nameserver; it "poisons" fallen.test with an address abroad (10/8 is
    // Norway in the sample database, the code asked for is Sweden, where 127/8 lies)
    std::unique_ptr<Dnsmasq> main;
    std::unique_ptr<Dnsmasq> fallback; // the right answers
    std::unique_ptr<Dnsmasq> corp;     // the server of one suffix
    std::unique_ptr<QProcess> unbound;
    // Both ports are chosen in initTestCase. The rows of encryptedServers are built from them,
    // which works because QtTest calls the data functions after initTestCase.
    quint16 dotPort = 0;
    quint16 dohPort = 0;
    // The self-signed certificate of unbound. startCore hands its path to the core, so it must be
    // set before the first core starts.
    QString certFile;
    std::unique_ptr<CoreHarness> core;
    quint16 mixedPort = 0;
    // Chosen anew by startCore together with mixedPort, so a test has to read both after its core
    // is up. dnsSection puts this one into "listen".
    quint16 dnsPort = 0;

    // A complete DNS section with quiet defaults: main is the one name server, and there is no
    // fallback, no policy and no fake addresses. Each test then states just what it is about.
    Json dnsSection(const Json& extra) const
    {
        Json d = {{"enable", true},
                  {"listen", QStringLiteral("127.0.0.1:%1").arg(dnsPort).toStdString()},
                  {"use-hosts", true},
                  {"use-system-hosts", false},
                  {"ipv6", false},
                  {"enhanced-mode", "normal"},
                  {"fake-ip-range", "198.18.0.1/16"},
                  {"fake-ip-filter", Json::array()},
                  {"default-nameserver", {main->address().toStdString()}},
                  {"nameserver", {main->address().toStdString()}},
                  {"fallback", Json::array()},
                  {"proxy-server-nameserver", Json::array()},
                  {"nameserver-policy", Json::object()},
                  {"fallback-filter", {{"geoip", false}, {"geoip-code", "SE"}, {"geosite", Json::array()}, {"ipcidr", Json::array()}, {"domain", Json::array()}}}};
        // The update replaces whole values and does not merge nested objects. A test that passes a
        // "fallback-filter" with two keys loses the other defaults of that filter, which is why
        // fallbackFilter first copies the default one and changes the copy.
        d.update(extra);
        return d;
    }

    // The client's DNS section (dns over the test's defaults) in force; config: more of the
    // client's configuration; profile: the text of a profile to apply under it.
    std::string apply(const Json& dns, const Json& rules = Json::array({ "MATCH,DIRECT" }), bool patch = false,
        const Json& config = Json::object(), const QByteArray& profile = QByteArray())
    {
        // The result of apply is the core's own message, and an empty string means that the
        // configuration was taken. The entries of config go in last and replace top-level keys set
        // here, a whole "dns" section included.
        Json c = { { "mixed-port", mixedPort }, { "mode", "rule" }, { "rule", rules }, { "dns", dnsSection(dns) },
            { "log-level", "debug" } };
        c.update(config);
        std::string id;
        if (!profile.isEmpty()) {
            // The id is the file's name without its ending: "own" stands for profiles/own.yaml in
            // the core's home. The file has to be there before updateConfig is called. Without a
            // profile the id stays empty.
            id = "own";
            QDir(core->homePath()).mkpath(QStringLiteral("profiles"));
            if (!writeAll(core->homePath() + QStringLiteral("/profiles/own.yaml"), profile))
                return "(the profile cannot be written)";
        }
        const Json p = {{"is-patch", patch}, {"selected-map", Json::object()}, {"override-dns", true}, {"test-url", ""}};
        const Json reply = core->call(
            QStringLiteral("updateConfig"), Json { { "profile-id", id }, { "config", c }, { "params", p } }.dump());
        // A reply that is not a string becomes a text that is not empty, so a core that gives no
        // proper answer cannot pass for one that accepted the configuration.
        return reply.is_string() ? reply.get<std::string>() : std::string("(no reply)");
    }

    // Starts a core with the given environment and brings it to the point where apply can be
    // called. init does this for each test; offMachineServersAreRefused calls it again with a
    // variable added.
    void startCore(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        core = std::make_unique<CoreHarness>();
        QProcessEnvironment e = env;
        // With the test certificate as the file of certificate authorities, the TLS checks against
        // unbound can succeed. What remains to be tested is whether the name matches.
        e.insert(QStringLiteral("SSL_CERT_FILE"), certFile);
        QVERIFY(core->start(corePath(), e));
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        // The geoip rows of fallbackFilter look addresses up in this database, so it has to be in
        // the home before a test applies its configuration. QFile::copy does not overwrite: a home
        // that already held the file would fail the check.
        QVERIFY(QFile::copy(orv::buildPath(ORV_CORE_GEO "/geoip.metadb"), core->homePath() + QStringLiteral("/geoip.metadb")));
        mixedPort = freePort();
        dnsPort = freePort();
        // Logging is switched on before a configuration is applied, since unknownKeysAreNamed
        // counts lines that are written while one loads.
        core->call(QStringLiteral("startLog"));
    }

    // Called after apply. A later apply does not need another call: fakeIp and
    // profileSectionWithoutOverride change the configuration with the listener left on.
    void startListener() { QCOMPARE(core->call(QStringLiteral("startListener")), Json(true)); }

    QString originUrl(const QString& host) const { return QStringLiteral("http://%1:%2/whoami").arg(host).arg(origin->port(0)); }

    int logLines(const std::string& part) const { return core->logLines(part); }

private slots:
    void initTestCase()
    {
        // The search is limited to the two directories given; a tool installed elsewhere counts as
        // missing.
        for (const char* tool : {"dnsmasq", "unbound", "dig", "curl", "openssl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}).isEmpty())
                ORV_SKIP_OUTSIDE_CI(QStringLiteral("%1 is not installed (scripts/install-deps)").arg(QLatin1String(tool)));
        }
        dir = std::make_unique<QTemporaryDir>();
        origin = std::make_unique<Origin>(1);
        main = std::make_unique<Dnsmasq>(dir->path(), QStringLiteral("main"),
            QStringList { QStringLiteral("--address=/site.test/127.0.0.1"),
                QStringLiteral("--address=/fallen.test/10.9.9.9"),
                QStringLiteral("--address=/dns.resolver.test/127.0.0.1"),
                QStringLiteral("--address=/wrong.resolver.test/127.0.0.1"),
                QStringLiteral("--address=/dual.test/127.0.0.1"), QStringLiteral("--address=/dual.test/::1"),
                QStringLiteral("--txt-record=site.test,plain text"), QStringLiteral("--address=/pat.test/127.0.0.1"),
                QStringLiteral("--address=/single/127.0.0.1") }
                + bigTxtRecords() + txtRecords("one", 1) + txtRecords("mid", 3) + txtRecords("huge", 17));
        fallback = std::make_unique<Dnsmasq>(dir->path(), QStringLiteral("fallback"),
            QStringList { QStringLiteral("--address=/fallen.test/127.0.0.1"),
                QStringLiteral("--address=/site.test/127.0.0.2"), QStringLiteral("--address=/pat.test/127.0.0.2"),
                QStringLiteral("--address=/single/127.0.0.2") });
        corp = std::make_unique<Dnsmasq>(dir->path(), QStringLiteral("corp"),
            QStringList { QStringLiteral("--address=/corp.test/127.0.0.3"),
                QStringLiteral("--address=/lab.test/127.0.0.4"), QStringLiteral("--address=/pat.test/127.0.0.3"),
                QStringLiteral("--address=/single/127.0.0.3") });
        // All three processes were started above, so they come up at the same time and the waits
        // here overlap.
        QVERIFY2(main->ready() && fallback->ready() && corp->ready(), "dnsmasq does not listen");

        const QString key = dir->path() + QStringLiteral("/key.pem");
        certFile = dir->path() + QStringLiteral("/cert.pem");
        QVERIFY2(run(QStringLiteral("openssl"),
                     {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                      QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                      QStringLiteral("-out"), certFile, QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                      QStringLiteral("/CN=dns.resolver.test"), QStringLiteral("-addext"),
                      QStringLiteral("subjectAltName=DNS:dns.resolver.test,IP:127.0.0.1")}),
                 "openssl could not make the test certificate");
        // Unbound chooses the protocol by port: an interface whose port equals tls-port speaks DNS
        // over TLS, and one whose port equals https-port speaks DNS over HTTPS. Each number
        // therefore appears twice in the configuration, and the two places have to agree.
        dotPort = freePort();
        dohPort = freePort();
        // Only its own zone: every other name is refused, so nothing is ever asked abroad.
        const QString config = QStringLiteral(R"(server:
  verbosity: 0
  interface: 127.0.0.1@%1
  interface: 127.0.0.1@%2
  tls-port: %1
  https-port: %2
  tls-service-key: "%3"
  tls-service-pem: "%4"
  do-daemonize: no
  username: ""
  chroot: ""
  directory: "%5"
  pidfile: ""
  use-syslog: no
  module-config: "iterator"
  do-ip6: no
  access-control: 127.0.0.0/8 allow
  local-zone: "." refuse
  local-zone: "doh.test." static
  local-data: "secure.doh.test. 300 IN A 127.0.0.1"
remote-control:
  control-enable: no
)")
                                   .arg(dotPort)
                                   .arg(dohPort)
                                   .arg(key, certFile, dir->path());
        QVERIFY(writeAll(dir->path() + QStringLiteral("/unbound.conf"), config.toUtf8()));
        unbound = std::make_unique<QProcess>();
        unbound->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dieWithParent(*unbound);
        // The option -d keeps unbound in the foreground, as does-daemonize: no. Were it to detach,
        // the QProcess would lose sight of it and cleanupTestCase could not stop it.
        unbound->start(QStringLiteral("unbound"), {QStringLiteral("-d"), QStringLiteral("-c"), dir->path() + QStringLiteral("/unbound.conf")});
        QVERIFY(unbound->waitForStarted());
        QVERIFY2(waitForPort(dotPort) && waitForPort(dohPort), "unbound does not listen");
    }
    void cleanupTestCase()
    {
        // There is no process when initTestCase ended before it came to unbound, for instance
        // because a tool was missing. The resets below do nothing on empty pointers.
        if (unbound) {
            unbound->terminate();
            if (!unbound->waitForFinished(orv::test::scaled(3000)))
                unbound->kill();
            unbound->waitForFinished(orv::test::scaled(1000));
        }
        main.reset();
        fallback.reset();
        corp.reset();
        origin.reset();
    }
    // Runs before each test function and each data row, so each begins with a core that has no
    // configuration, cache or fake addresses from the one before. The name servers and their query
    // logs carry on.
    void init() { startCore(); }
    void cleanup() { core.reset(); }

    // The listener answers over both transports through the resolver, passes other types on,
    // and answers what it cannot with an error code.
    void listenerAnswersDig()
    {
        QCOMPARE(apply(Json::object()), std::string());
        startListener();
        // UDP goes first and fills the cache; the TCP round then finds site.test there. The TXT
        // query shows that types other than addresses are handed to the name server and come back
        // intact.
        for (bool tcp : {false, true}) {
            const auto found = dig(dnsPort, QStringLiteral("site.test"), QStringLiteral("A"), tcp);
            QCOMPARE(found.status, QStringLiteral("NOERROR"));
            QCOMPARE(found.addresses, QStringList{QStringLiteral("127.0.0.1")});
            const auto txt = dig(dnsPort, QStringLiteral("site.test"), QStringLiteral("TXT"), tcp);
            QCOMPARE(txt.status, QStringLiteral("NOERROR"));
            QCOMPARE(txt.addresses, QStringList{QStringLiteral("\"plain text\"")});
            // main refuses names it does not know: no server gave an answer
            QCOMPARE(dig(dnsPort, QStringLiteral("unknown.test"), QStringLiteral("A"), tcp).status, QStringLiteral("SERVFAIL"));
        }
        // The second lookup came from the cache: the server saw one.
        QCOMPARE(main->queries(QStringLiteral("A"), QStringLiteral("site.test")), 1);
        QVERIFY(logLines("DNS: site.test A from the cache") >= 1);

        // A header that promises a question the message does not hold, and a query of an
        // unknown opcode.
        QUdpSocket socket;
        // The header's question count is 1 but the message ends after 12 bytes, so the expected
        // code is 1, a format error. The second message carries opcode 4 in its flags, and the
        // code expected for that is also 4, not implemented.
        const QByteArray noQuestion = QByteArray::fromHex("abcd01000001000000000000");
        const QByteArray notify = QByteArray::fromHex("abce20000000000000000000");
        for (const auto& [query, rcode] : {std::pair{noQuestion, 1}, std::pair{notify, 4}}) {
            socket.writeDatagram(query, QHostAddress::LocalHost, dnsPort);
            QVERIFY(socket.waitForReadyRead(orv::test::scaled(5000)));
            QByteArray reply(512, 0);
            reply.resize(socket.readDatagram(reply.data(), reply.size()));
            QVERIFY(reply.size() >= 12);
            // The reply has to carry the id of its query, or a client could not match the two. The
            // ids differ, so the second round would notice a reply to the first. The result code
            // is the low four bits of the fourth byte.
            QCOMPARE(reply.left(2), query.left(2));
            QCOMPARE(int(reply[3]) & 0xF, rcode);
        }
    }

    void fallbackFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("geoip: abroad") << QStringLiteral(R"({"geoip": true, "geoip-code": "SE"})") << QStringLiteral("fallen.test") << QStringLiteral("127.0.0.1");
        QTest::newRow("geoip: at home") << QStringLiteral(R"({"geoip": true, "geoip-code": "SE"})") << QStringLiteral("site.test") << QStringLiteral("127.0.0.1");
        QTest::newRow("ipcidr") << QStringLiteral(R"({"geoip": false, "ipcidr": ["10.0.0.0/8"]})") << QStringLiteral("fallen.test") << QStringLiteral("127.0.0.1");
        QTest::newRow("no filter") << QStringLiteral(R"({"geoip": false})") << QStringLiteral("fallen.test") << QStringLiteral("10.9.9.9");
        // Here main's answer is not bad in itself: the name alone sends the query to the fallback,
        // whose different address for site.test shows it.
        QTest::newRow("domain: fallback only") << QStringLiteral(R"({"geoip": false, "domain": ["+.site.test"]})") << QStringLiteral("site.test") << QStringLiteral("127.0.0.2");
    }
    // Both are asked; the fallback's answer is taken when the first one is filtered.
    void fallbackFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Starts from the default filter and lays the row's keys over it, because dnsSection would
        // otherwise replace the filter as a whole.
        Json f = dnsSection(Json::object())["fallback-filter"];
        f.update(Json::parse(filter.toStdString()));
        QCOMPARE(apply({{"fallback", {fallback->address().toStdString()}}, {"fallback-filter", f}}), std::string());
        startListener();
        QCOMPARE(dig(dnsPort, name).addresses, QStringList{expected});
        // A DIRECT connection goes where the resolver says.
        const auto got = curl(Via::Socks, mixedPort, originUrl(name));
        QCOMPARE(got.exitCode == 0, expected == QStringLiteral("127.0.0.1"));
    }

    void policySendsSuffixToItsServer()
    {
        // A second pattern with two servers, the first of them dead: the other one answers.
        const std::string deadAndCorp = QStringLiteral("127.0.0.1:%1, ").arg(freePort()).toStdString() + corp->address().toStdString();
        QCOMPARE(apply({{"nameserver-policy", {{"+.corp.test", corp->address().toStdString()}, {"*.lab.test", deadAndCorp}}}}), std::string());
        startListener();
        QCOMPARE(dig(dnsPort, QStringLiteral("x.lab.test")).addresses, QStringList{QStringLiteral("127.0.0.4")});
        QCOMPARE(dig(dnsPort, QStringLiteral("lab.test")).status, QStringLiteral("SERVFAIL")); // not one level below
        QCOMPARE(dig(dnsPort, QStringLiteral("inner.corp.test")).addresses, QStringList{QStringLiteral("127.0.0.3")});
        QCOMPARE(dig(dnsPort, QStringLiteral("corp.test")).addresses, QStringList{QStringLiteral("127.0.0.3")});
        // The right address alone would not show that main was left out, so its log is checked
        // too: a name with a server of its own must not be sent to the general one.
        QCOMPARE(main->queries(QStringLiteral("A"), QStringLiteral("inner.corp.test")), 0);
        QCOMPARE(dig(dnsPort, QStringLiteral("site.test")).addresses, QStringList{QStringLiteral("127.0.0.1")});
    }

    void encryptedServers_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("status");
        // Checked against the certificate's IP entry, since there is no host name in this address.
        QTest::newRow("DoT by address") << QStringLiteral("tls://127.0.0.1:%1").arg(dotPort) << QStringLiteral("NOERROR");
        QTest::newRow("DoH by name") << QStringLiteral("https://dns.resolver.test:%1/dns-query").arg(dohPort) << QStringLiteral("NOERROR");
        // The certificate is not for this name: the answer is not taken.
        QTest::newRow("DoH, wrong name") << QStringLiteral("https://wrong.resolver.test:%1/dns-query").arg(dohPort) << QStringLiteral("SERVFAIL");
        // The name leads to the same unbound on the same port as the good rows, so the failure
        // comes from the certificate's name and not from a failed lookup or connection.
        QTest::newRow("DoT, wrong name") << QStringLiteral("tls://wrong.resolver.test:%1").arg(dotPort) << QStringLiteral("SERVFAIL");
        // The trailing dot of a fully qualified name is no part of the name the certificate is checked for.
        QTest::newRow("DoT by name with a trailing dot")
            << QStringLiteral("tls://dns.resolver.test.:%1").arg(dotPort) << QStringLiteral("NOERROR");
        QTest::newRow("DoH by name with a trailing dot")
            << QStringLiteral("https://dns.resolver.test.:%1/dns-query").arg(dohPort) << QStringLiteral("NOERROR");
    }
    // The server's own name is found through the default nameserver.
    void encryptedServers()
    {
        QFETCH(QString, server);
        QFETCH(QString, status);
        // Replaces "nameserver" and leaves "default-nameserver" at main, which knows the addresses
        // of both resolver names. The name asked for below is in unbound's data and not in main's,
        // so a good answer can have come just from the encrypted server.
        QCOMPARE(apply({{"nameserver", {server.toStdString()}}}), std::string());
        startListener();
        const auto found = dig(dnsPort, QStringLiteral("secure.doh.test"));
        QCOMPARE(found.status, status);
        if (status == QStringLiteral("NOERROR"))
            QCOMPARE(found.addresses, QStringList{QStringLiteral("127.0.0.1")});
    }

    void ipv6Queries_data()
    {
        // The two settings are combined: the third column is true when both of the first two are.
        // Each row has its own name under dual.test, because the test expects main to have seen
        // exactly one A query for it and main's log spans all rows.
        QTest::addColumn<bool>("dnsIpv6");
        QTest::addColumn<bool>("topLevel");
        QTest::addColumn<bool>("ipv6"); // what holds
        QTest::addColumn<QString>("name");
        QTest::newRow("off") << false << true << false << QStringLiteral("four.dual.test");
        QTest::newRow("on") << true << true << true << QStringLiteral("six.dual.test");
        // The top-level setting holds for the resolver and the listener too.
        QTest::newRow("on, but off at the top") << true << false << false << QStringLiteral("top.dual.test");
    }
    void ipv6Queries()
    {
        QFETCH(bool, dnsIpv6);
        QFETCH(bool, topLevel);
        QFETCH(bool, ipv6);
        QFETCH(QString, name);
        // The server knows both addresses of every name under dual.test.
        QCOMPARE(apply({ { "ipv6", dnsIpv6 } }, Json::array({ "MATCH,DIRECT" }), false, { { "ipv6", topLevel } }),
            std::string());
        startListener();
        QCOMPARE(curl(Via::Socks, mixedPort, originUrl(name)).body, QByteArray("127.0.0.1"));
        const auto six = dig(dnsPort, name, QStringLiteral("AAAA"));
        // With IPv6 off the reply is a success without records, not an error: the name exists and
        // has no address of that type to offer. Main's log then shows that the AAAA query was not
        // passed on.
        QCOMPARE(six.status, QStringLiteral("NOERROR"));
        QCOMPARE(six.addresses, ipv6 ? QStringList{QStringLiteral("::1")} : QStringList());
        // curl and the resolver share one lookup: the connection through the mixed port asked for
        // the A record, and nothing after it asked again.
        QCOMPARE(main->queries(QStringLiteral("A"), name), 1);
        QCOMPARE(main->queries(QStringLiteral("AAAA"), name) > 0, ipv6);
    }

    // One reading of a domain pattern wherever a list holds one: rule sets of behaviour domain,
    // nameserver-policy, fake-ip-filter, fallback-filter.domain and hosts.
    void domainPatternsReadOneWay_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        // Each name here is under pat.test or is the single label "single", the two entries that
        // main, fallback and corp all have. A row with a name outside them would fail for lack of
        // an answer, whatever its pattern does.
        const struct {
            const char* row;
            const char* pattern;
            const char* name;
            bool matches;
        } cases[] = {
            { "a name: itself", "exact.pat.test", "exact.pat.test", true },
            { "a name: not below it", "exact.pat.test", "a.exact.pat.test", false },
            { "+.: itself", "+.both.pat.test", "both.pat.test", true },
            { "+.: two levels below", "+.both.pat.test", "a.b.both.pat.test", true },
            { "+.: not a longer label", "+.both.pat.test", "xboth.pat.test", false },
            { ".: not itself", ".below.pat.test", "below.pat.test", false },
            { ".: two levels below", ".below.pat.test", "a.b.below.pat.test", true },
            { "*.: one level below", "*.one.pat.test", "a.one.pat.test", true },
            { "*.: not itself", "*.one.pat.test", "one.pat.test", false },
            { "*.: not two levels below", "*.one.pat.test", "a.b.one.pat.test", false },
            { "a * label inside", "www.*.pat.test", "www.mid.pat.test", true },
            { "a * label inside: one label only", "www.*.pat.test", "www.a.b.pat.test", false },
            { "upper case and a trailing dot", "Upper.PAT.test.", "upper.pat.test", true },
            { "*: a name of one label", "*", "single", true },
            { "*: not a name of two labels", "*", "pat.test", false },
            { "*. is *", "*.", "single", true },
            { "*. is *: not a name below", "*.", "a.pat.test", false },
            { "a name outside ASCII is its A-labels", "+.Bücher.pat.test", "www.xn--bcher-kva.pat.test", true },
        };
        // The patterns are read as UTF-8 because one of them holds a letter outside ASCII. The
        // names are in the form a query carries, so they are plain ASCII.
        for (const auto& c : cases)
            QTest::newRow(c.row) << QString::fromUtf8(c.pattern) << QString::fromLatin1(c.name) << c.matches;
    }
    void domainPatternsReadOneWay()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        const std::string p = pattern.toStdString();
        // main answers 127.0.0.1 for every name under pat.test, fallback 127.0.0.2, corp 127.0.0.3.
        const struct {
            const char* where;
            Json dns;
            Json config;
            QString matched; // the answer when the pattern matches; a fake address starts 198.18.
        } uses[] = {
            { "nameserver-policy", { { "nameserver-policy", { { p, corp->address().toStdString() } } } },
                Json::object(), QStringLiteral("127.0.0.3") },
            { "fallback-filter.domain",
                { { "fallback", { fallback->address().toStdString() } },
                    { "fallback-filter", { { "geoip", false }, { "domain", { p } } } } },
                Json::object(), QStringLiteral("127.0.0.2") },
            { "fake-ip-filter", { { "enhanced-mode", "fake-ip" }, { "fake-ip-filter", { p } } }, Json::object(),
                QStringLiteral("127.0.0.1") },
            { "hosts", Json::object(), { { "hosts", { { p, "127.0.0.6" } } } }, QStringLiteral("127.0.0.6") },
        };
        // One core takes all four configurations in turn and is asked for the same name each time,
        // so an answer kept from the round before would show up here as a wrong address.
        for (const auto& use : uses) {
            QCOMPARE(apply(use.dns, Json::array({ "MATCH,DIRECT" }), false, use.config), std::string());
            startListener();
            const QStringList found = dig(dnsPort, name).addresses;
            QVERIFY2(found.size() == 1, use.where);
            const bool fake = found.front().startsWith(QStringLiteral("198.18."));
            // For fake-ip-filter a name that does not match gets a fake address, so there is no
            // fixed address to expect and the string stays empty. In the other three places such a
            // name goes to main, which says 127.0.0.1.
            const QString unmatched
                = QLatin1String(use.where) == QLatin1String("fake-ip-filter") ? QString() : QStringLiteral("127.0.0.1");
            const bool took = fake ? false : unmatched.isEmpty() ? true : found.front() == use.matched;
            QVERIFY2(took == matches, qPrintable(QLatin1String(use.where) + QStringLiteral(": ") + found.front()));
            // The test above reads any unexpected address as no match, so a row that expects none
            // could pass on a wrong answer. This check demands one of the addresses that the setup
            // can produce.
            QVERIFY2(fake || found.front() == use.matched || found.front() == unmatched, qPrintable(found.front()));
            // Stopped at the end of each round, so the next one starts the listener under its own
            // configuration.
            QCOMPARE(core->call(QStringLiteral("stopListener")), Json(true));
        }
        // A rule set of behaviour domain sends what matches to REJECT.
        const QByteArray profile = "rule-providers:\n  set: {type: inline, behavior: domain, payload: ['"
            + pattern.toUtf8() + "']}\nrules:\n  - RULE-SET,set,REJECT\n  - MATCH,DIRECT\n";
        // The pattern stands in single quotes in the profile because a bare leading asterisk is an
        // alias in YAML. The text is validated on its own first, so a pattern the core cannot read
        // fails here and not as a puzzling connection result.
        QCOMPARE(core->call(QStringLiteral("validateConfig"), profile.toStdString()), Json(""));
        QCOMPARE(apply(Json::object(), Json::array(), false, Json::object(), profile), std::string());
        startListener();
        QCOMPARE(curl(Via::Socks, mixedPort, originUrl(name)).exitCode != 0, matches);
    }

    // An answer too long for a datagram goes out as its header and question with TC set, so the
    // client knows what to ask again over TCP.
    void truncatedAnswerKeepsTheQuestion()
    {
        QCOMPARE(apply(Json::object()), std::string());
        startListener();
        // Type 16 is TXT. There is no OPT record, so the limit is 512 bytes and the six records
        // cannot fit.
        const QByteArray query = queryFor("big.pat.test", 16);
        QUdpSocket socket;
        socket.writeDatagram(query, QHostAddress::LocalHost, dnsPort);
        QVERIFY(socket.waitForReadyRead(orv::test::scaled(10000)));
        QByteArray reply(4096, 0);
        reply.resize(socket.readDatagram(reply.data(), reply.size()));
        // As long as the query means 30 bytes: the 12 of the header and the 18 of the question,
        // with no part of a record behind them.
        QCOMPARE(reply.size(), query.size());
        QCOMPARE(reply.left(2), query.left(2));
        QVERIFY(reply[2] & 0x80); // a response
        QVERIFY(reply[2] & 0x02); // truncated
        QCOMPARE(int(reply[3]) & 0xF, 0);
        // The four counts: one question, then no answers, no authority and no additional records.
        // A count that still spoke of six answers would make the message malformed.
        QCOMPARE(reply.mid(4, 8), QByteArray::fromHex("0001000000000000"));
        QCOMPARE(reply.mid(12), query.mid(12));
        // The retry that the TC bit asks for: over TCP the same name yields all six records.
        const auto whole = dig(dnsPort, QStringLiteral("big.pat.test"), QStringLiteral("TXT"), true);
        QCOMPARE(whole.status, QStringLiteral("NOERROR"));
        QCOMPARE(whole.addresses.size(), 6);
    }

    // A UDP answer fits what its asker takes: 512 bytes without EDNS, else the size its OPT
    // record offers, read as at least 512 and at most 4,096 bytes. Longer ones go out cut, with TC
    // (and an OPT record for an EDNS asker).
    void udpAnswersFitTheAsker_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("edns"); // 0: no OPT record
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("records"); // in a whole answer; 0: cut
        // The sizes follow from 263 bytes per record plus about 30 for header and question, and 11
        // more where an OPT record is returned. So 819 bytes exceed 512 and 600 but fit 1,232, and
        // the 4,502 of huge.pat.test exceed the upper limit of 4,096 although the asker offers
        // 65,000.
        QTest::newRow("no EDNS: 300 bytes whole") << QByteArray("one.pat.test") << 0 << 512 << 1;
        QTest::newRow("no EDNS: 800 bytes cut") << QByteArray("mid.pat.test") << 0 << 512 << 0;
        QTest::newRow("EDNS 1232: 800 bytes whole") << QByteArray("mid.pat.test") << 1232 << 1232 << 3;
        QTest::newRow("EDNS 600: 800 bytes cut") << QByteArray("mid.pat.test") << 600 << 600 << 0;
        QTest::newRow("EDNS 100 reads as 512: 300 bytes whole") << QByteArray("one.pat.test") << 100 << 512 << 1;
        QTest::newRow("EDNS 4096: 1.6 KB whole") << QByteArray("big.pat.test") << 4096 << 4096 << 6;
        QTest::newRow("EDNS 65000 reads as 4096: 4.4 KB cut") << QByteArray("huge.pat.test") << 65000 << 4096 << 0;
    }
    void udpAnswersFitTheAsker()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, edns);
        QFETCH(int, limit);
        QFETCH(int, records);
        QCOMPARE(apply(Json::object()), std::string());
        startListener();
        // The largest size in the rows, 65000, still fits the 16 bits of the field.
        const QByteArray query = queryFor(name, 16, quint16(edns));
        QUdpSocket socket;
        socket.writeDatagram(query, QHostAddress::LocalHost, dnsPort);
        QVERIFY(socket.waitForReadyRead(orv::test::scaled(10000)));
        // Larger than any datagram. With a buffer of just the limit's size an overlong answer
        // would be cut by the read and pass the check below.
        QByteArray reply(65536, 0);
        reply.resize(socket.readDatagram(reply.data(), reply.size()));
        QVERIFY2(reply.size() >= 12 && reply.size() <= limit, qPrintable(QString::number(reply.size())));
        QCOMPARE(reply.left(2), query.left(2));
        QCOMPARE(int(reply[3]) & 0xF, 0);
        QCOMPARE(bool(reply[2] & 0x02), records == 0); // TC
        // Bytes 6 and 7 hold the answer count, high byte first. They are read as unsigned, since a
        // byte above 127 would otherwise turn the sum negative. In a cut answer the count is 0,
        // which is also how the rows mark one.
        QCOMPARE(int(uchar(reply[6])) << 8 | int(uchar(reply[7])), records);
        // A cut answer still speaks EDNS to an asker that did: its one additional record is an OPT.
        if (records == 0) {
            // Bytes 10 and 11 count the additional records. An OPT record without options is 11
            // bytes long and stands last, so the reply's final 11 bytes must begin with the root
            // name and type 41.
            QCOMPARE(int(uchar(reply[10])) << 8 | int(uchar(reply[11])), edns ? 1 : 0);
            if (edns)
                QCOMPARE(reply.right(11).left(3).toHex(), QByteArray("000029"));
        }
    }

    // Rule-provider and geo-data downloads find their hosts as connections do: the hosts table
    // first, then the configured name servers (with DNS off, the system's). The names exist
    // nowhere else: the system's resolver knows none of them.
    void downloadsResolveAsConnectionsDo_data()
    {
        QTest::addColumn<bool>("dnsOn");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("inHosts");
        QTest::newRow("the name server") << true << QStringLiteral("rules.pat.test") << false;
        QTest::newRow("a hosts entry before the name server") << true << QStringLiteral("files.hosts.test") << true;
        QTest::newRow("a hosts entry with DNS off") << false << QStringLiteral("files.hosts.test") << true;
    }
    void downloadsResolveAsConnectionsDo()
    {
        QFETCH(bool, dnsOn);
        QFETCH(QString, host);
        QFETCH(bool, inHosts);
        const std::string name = host.toStdString();
        // Taken before the configuration is applied, because main's log spans the whole run and
        // the last check looks for new queries.
        const int before = main->queries(QStringLiteral("A"), host);
        // Two patterns, which is what the "2 rules" in the expected log line counts.
        origin->setFile("/set.txt", "+.listed.test\n+.other.test\n");
        QFile geo(orv::buildPath(ORV_CORE_GEO "/geoip.metadb"));
        QVERIFY(geo.open(QIODevice::ReadOnly));
        origin->setFile("/geo.mmdb", geo.readAll().toStdString());
        const QString base = QStringLiteral("http://%1:%2").arg(host).arg(origin->port(0));
        const QByteArray profile = "rule-providers:\n  set: {type: http, behavior: domain, format: text, interval: 0, url: '"
            + base.toUtf8() + "/set.txt', path: rules/set.txt}\nrules:\n  - RULE-SET,set,REJECT\n  - MATCH,DIRECT\n";
        // In the rows with a hosts entry the name is one that main refuses, so the downloads can
        // succeed by way of that entry alone.
        const Json config = { { "hosts", inHosts ? Json { { name, "127.0.0.1" } } : Json::object() },
            { "geox-url", { { "mmdb", QString(base + QStringLiteral("/geo.mmdb")).toStdString() } } } };
        QCOMPARE(apply({ { "enable", dnsOn } }, Json::array(), false, config, profile), std::string());
        // The rule set may still be on its way when apply returns, so the log line is polled for
        // and not checked once.
        QTRY_VERIFY_WITH_TIMEOUT(logLines("rule provider 'set' updated: 2 rules") == 1, 10000);
        const Json params = { { "geo-type", "MMDB" }, { "geo-name", "geoip.metadb" } };
        QCOMPARE(core->call(QStringLiteral("updateGeoData"), params.dump(), 30000), Json(""));
        QCOMPARE(origin->fileRequests("/geo.mmdb") > 0, true);
        // The two ways are told apart here: a name in the hosts table must cause no new query at
        // main, and the other name must cause at least one.
        QCOMPARE(main->queries(QStringLiteral("A"), host) > before, !inHosts);
    }

    // A key the core does not know is named once at load: a misspelt "enable" leaves DNS off.
    void unknownKeysAreNamed()
    {
        QDir(core->homePath()).mkpath(QStringLiteral("profiles"));
        // Two keys are unknown: Proxy at the top and enabled in the dns section. The others, the
        // empty fake-ip-filter among them, are known and must not be reported.
        const QString profile
            = QStringLiteral("mixed-port: 7890\nProxy: []\ndns:\n  enabled: true\n  listen: 127.0.0.1:%1\n"
                             "  nameserver: [%2]\n  fake-ip-filter: []\nrules:\n  - MATCH,DIRECT\n")
                  .arg(dnsPort)
                  .arg(main->address());
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/profiles/p.yaml"), profile.toUtf8()));
        const Json config = { { "mixed-port", mixedPort } };
        const Json p = { { "is-patch", false }, { "selected-map", Json::object() }, { "override-dns", false },
            { "test-url", "" } };
        QCOMPARE(core->call(QStringLiteral("updateConfig"),
                     Json { { "profile-id", "p" }, { "config", config }, { "params", p } }.dump()),
            Json(""));
        QCOMPARE(logLines("the profile holds a key this core does not know, which it leaves out: 'Proxy'"), 1);
        QCOMPARE(
            logLines("the profile's 'dns' section holds a key this core does not know, which it leaves out: 'enabled'"),
            1);
        // The total keeps the list exact: besides the two lines above, no further key is reported.
        QCOMPARE(logLines("does not know"), 2);
        startListener();
        QCOMPARE(dig(dnsPort, QStringLiteral("site.test")).status, QString()); // DNS stayed off: nothing listens
    }

    // Fake addresses from the range; a connection to one is routed by its name, also after
    // the configuration changed.
    void fakeIp()
    {
        const Json dns = {{"enhanced-mode", "fake-ip"}, {"fake-ip-range", "198.18.0.1/16"}, {"fake-ip-filter", {"+.real.site.test"}}};
        // The sole way through is a rule on a domain name. A connection to a bare address can pass
        // just if the core finds the name behind it.
        const Json rules = {"DOMAIN-SUFFIX,site.test,DIRECT", "MATCH,REJECT"};
        QCOMPARE(apply(dns, rules), std::string());
        startListener();
        const auto fake = dig(dnsPort, QStringLiteral("www.site.test"));
        QCOMPARE(fake.addresses.size(), 1);
        QVERIFY2(fake.addresses.front().startsWith(QStringLiteral("198.18.")), qPrintable(fake.addresses.front()));
        QCOMPARE(dig(dnsPort, QStringLiteral("www.site.test")).addresses, fake.addresses); // stable
        QCOMPARE(dig(dnsPort, QStringLiteral("www.site.test"), QStringLiteral("AAAA")).addresses, QStringList());
        // This name is in the filter and so gets main's real address.
        QCOMPARE(dig(dnsPort, QStringLiteral("x.real.site.test")).addresses, QStringList{QStringLiteral("127.0.0.1")});
        for (Via via : {Via::Socks, Via::Http}) {
            const auto got = curl(via, mixedPort, originUrl(fake.addresses.front()));
            QCOMPARE(got.exitCode, 0);
            QCOMPARE(got.body, QByteArray("127.0.0.1"));
        }
        // An address of the range that stands for no name matches no domain rule.
        QVERIFY(curl(Via::Socks, mixedPort, originUrl(QStringLiteral("198.18.200.200"))).exitCode != 0);

        // Applied to the running core with the listener left on. The address handed out earlier
        // must keep its name, since clients may still hold it, and the new rule names the exact
        // domain, so it matches just if that name is still known.
        QCOMPARE(apply(dns, Json::array({"DOMAIN,www.site.test,DIRECT", "MATCH,REJECT"})), std::string());
        QCOMPARE(curl(Via::Socks, mixedPort, originUrl(fake.addresses.front())).body, QByteArray("127.0.0.1"));
        QCOMPARE(dig(dnsPort, QStringLiteral("www.site.test")).addresses, fake.addresses);
    }

    // An answer too large for a datagram is not half read: the name is asked again over TCP.
    void oversizeAnswerIsAskedAgainOverTcp()
    {
        OversizeServer server;
        QCOMPARE(apply({{"nameserver", {server.address().toStdString()}}}), std::string());
        startListener();
        QCOMPARE(dig(dnsPort, QStringLiteral("big.test")).addresses, QStringList{QStringLiteral("127.0.0.9")});
        QCOMPARE(server.tcpQueries(), 1);
    }

    // A name server off this machine is refused in test runs, and says so.
    void offMachineServersAreRefused()
    {
        // The variable has to be in the core's environment from its start, so the core made by
        // init is ended and another is started with it.
        core.reset();
        const QString report = dir->path() + QStringLiteral("/off-machine");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNVIK_LOOPBACK_ONLY"), report);
        startCore(env);
        // The address is from a block reserved for documentation, so it belongs to no real name
        // server.
        QCOMPARE(apply({{"nameserver", {"192.0.2.1"}}}), std::string());
        startListener();
        QCOMPARE(dig(dnsPort, QStringLiteral("site.test")).status, QStringLiteral("SERVFAIL"));
        QVERIFY(core->offMachineQueries().join(QString()).contains(QStringLiteral("192.0.2.1")));
        QVERIFY(logLines("DNS: refused to query 192.0.2.1") >= 1);
    }

    // Without the override the profile's own section is in force; without one, DNS is off.
    void profileSectionWithoutOverride()
    {
        QDir(core->homePath()).mkpath(QStringLiteral("profiles"));
        const QString profile = QStringLiteral("dns:\n  enable: true\n  listen: 127.0.0.1:%1\n  nameserver: [%2]\n"
                                               "  nameserver-policy: {'+.corp.test': '%3'}\nrules:\n  - MATCH,DIRECT\n")
                                    .arg(dnsPort)
                                    .arg(main->address(), corp->address());
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/profiles/p.yaml"), profile.toUtf8()));
        const Json config = {{"mixed-port", mixedPort}, {"dns", dnsSection({{"listen", ""}})}};
        const Json p = {{"is-patch", false}, {"selected-map", Json::object()}, {"override-dns", false}, {"test-url", ""}};
        QCOMPARE(core->call(QStringLiteral("updateConfig"), Json{{"profile-id", "p"}, {"config", config}, {"params", p}}.dump()), Json(""));
        startListener();
        QCOMPARE(dig(dnsPort, QStringLiteral("a.corp.test")).addresses, QStringList{QStringLiteral("127.0.0.3")});
        QCOMPARE(dig(dnsPort, QStringLiteral("site.test")).addresses, QStringList{QStringLiteral("127.0.0.1")});

        // The same file is rewritten and the same profile id applied again, so the core has to
        // read the profile anew. The listener is not touched in between: the loss of the dns
        // section alone has to end the DNS service.
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/profiles/p.yaml"), QByteArrayLiteral("rules:\n  - MATCH,DIRECT\n")));
        QCOMPARE(core->call(QStringLiteral("updateConfig"), Json{{"profile-id", "p"}, {"config", config}, {"params", p}}.dump()), Json(""));
        QCOMPARE(dig(dnsPort, QStringLiteral("site.test")).status, QString()); // nothing listens
    }

    void badServerTextsAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        // The expected texts are parts of the message, not the whole of it. This one includes the
        // key and the refused value, so that the user can find the entry.
        QTest::newRow("unknown kind") << QStringLiteral("nameserver") << QStringLiteral("quic://127.0.0.1") << QStringLiteral("dns.nameserver: 'quic://127.0.0.1'");
        QTest::newRow("bad port") << QStringLiteral("fallback") << QStringLiteral("127.0.0.1:99999") << QStringLiteral("port");
        // The default name servers are what the names of other servers are looked up with, so one
        // that is itself given by name could not be found.
        QTest::newRow("default by name") << QStringLiteral("default-nameserver") << QStringLiteral("dns.example") << QStringLiteral("must be a plain name server");
    }
    void badServerTextsAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, error);
        const auto reply = apply({{key.toStdString(), {value.toStdString()}}});
        // An accepted value would give an empty reply, which contains none of the expected texts,
        // so acceptance fails the test as well.
        QVERIFY2(QString::fromStdString(reply).contains(error), reply.c_str());
    }
};

// Runs the tests under a QCoreApplication, without a display. The include below it brings in the
// meta-object code that Q_OBJECT needs for a class defined in a source file.
QTEST_GUILESS_MAIN(CoreDnsTest)
#include "tst_coredns.moc"
