/*
 * Runs a core process as a child and talks to it over a local socket, one JSON object per line.
 * start() listens, launches the program and accepts its connection; after that, requests go out
 * through send() and sendRaw(). All input passes through readLines(), which sorts whole lines into
 * replies and events that stay stored for later lookups. reply() pumps the socket and the event
 * loop until the wanted id turns up, and call(), callJson() and logLines() build on it.
 */
#include "CoreHarness.h"

#include "support/TestTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

CoreHarness::CoreHarness()
    : m_socketDir(QStringLiteral("/tmp/orv-core-XXXXXX"))
{
    m_socketPath = m_socketDir.path() + QStringLiteral("/core.sock");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

CoreHarness::~CoreHarness()
{
    // The process must be gone before the report is read below, so that queries noted during its
    // shutdown count too.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(orv::test::scaled(5000))) {
            m_process.kill();
            m_process.waitForFinished(orv::test::scaled(5000));
        }
    }
    // m_offMachineReport is set only when start() chose the report file itself; with a file named
    // by the caller's environment, the lines are left to the caller.
    if (const QStringList lines = offMachineQueries(); !m_offMachineReport.isEmpty() && !lines.isEmpty())
        qFatal("the core tried to reach a name server off this machine: %s", qPrintable(lines.join(QStringLiteral("; "))));
}

bool CoreHarness::start(const QString& program, const QProcessEnvironment& env)
{
    // Listening comes before the launch, so the socket already exists when the core tries to
    // connect to it.
    if (!m_server.listen(m_socketPath))
        return false;
    QProcessEnvironment checked = env;
    if (!checked.contains(QStringLiteral("TARNVIK_LOOPBACK_ONLY"))) {
        m_offMachineReport = m_socketDir.path() + QStringLiteral("/off-machine-queries");
        checked.insert(QStringLiteral("TARNVIK_LOOPBACK_ONLY"), m_offMachineReport);
    }
    // The time a profile check is given (25 s) is the client's wait, which the core holds to: in
    // a test it is one more limit the test waits under, scaled like the others, so a large
    // profile is still checked whole on a slow machine. A test of that time sets its own.
    if (!checked.contains(QStringLiteral("TARNVIK_VALIDATION_TIME_MS")))
        checked.insert(QStringLiteral("TARNVIK_VALIDATION_TIME_MS"), QString::number(orv::test::scaled(25000)));
    m_process.setProcessEnvironment(checked);
    m_process.start(program, {m_socketPath});
    if (!m_process.waitForStarted(orv::test::scaled(10000)))
        return false;
    return waitForConnection();
}

bool CoreHarness::waitForConnection(int timeoutMs)
{
    if (!m_server.isListening())
        return false;
    // A connection the event loop has already accepted is taken at once; waiting would be for a
    // further one. timeoutMs is scaled here, so callers pass it unscaled.
    if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(orv::test::scaled(timeoutMs)))
        return false;
    m_socket = m_server.nextPendingConnection();
    // Half a line left from an earlier connection must not be joined to the first line of this
    // one. Stored replies and events are kept.
    m_buffer.clear();
    QObject::connect(m_socket, &QLocalSocket::readyRead, m_socket, [this] { readLines(); });
    return m_socket != nullptr;
}

int CoreHarness::logLines(const std::string& part)
{
    // The round trip's value is unused: waiting for its reply reads in the log events sent before
    // it.
    call(QStringLiteral("getCurrentProfileName"));
    int n = 0;
    for (const auto& e : events("log")) {
        if (e.value("Payload", "").find(part) != std::string::npos)
            ++n;
    }
    return n;
}

QStringList CoreHarness::offMachineQueries() const
{
    QFile report(m_offMachineReport.isEmpty() ? m_process.processEnvironment().value(QStringLiteral("TARNVIK_LOOPBACK_ONLY"))
                                              : m_offMachineReport);
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void CoreHarness::dropConnection()
{
    if (!m_socket)
        return;
    m_socket->disconnectFromServer();
    m_socket->deleteLater();
    // Cleared before events run, so a late readyRead finds no socket in readLines() and returns.
    m_socket = nullptr;
    QCoreApplication::processEvents();
}

void CoreHarness::closeServer()
{
    dropConnection();
    m_server.close();
}

QString CoreHarness::send(const QString& method, const Json& data)
{
    // The counter never restarts, so a stored reply cannot match a later request: a first call of
    // getCurrentProfileName gets "getCurrentProfileName#test1", the next request ends in 2.
    QString id = method + QStringLiteral("#test") + QString::number(++m_counter);
    Json request = {{"method", method.toStdString()}, {"data", data}, {"default-value", nullptr}, {"id", id.toStdString()}};
    sendRaw(QByteArray::fromStdString(request.dump()) + '\n');
    return id;
}

qint64 CoreHarness::memoryKiB(const char* field) const
{
    QFile file(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // field includes the colon: with "VmRSS:", a line "VmRSS:   1234 kB" is cut to "1234 kB"
        // and gives 1234.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void CoreHarness::sendRaw(const QByteArray& bytes)
{
    if (!m_socket)
        return;
    m_socket->write(bytes);
    m_socket->flush();
}

void CoreHarness::readLines()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    qsizetype end;
    // A read may end in mid-line: after one whole line and half of another, the first is handled
    // and the half stays in m_buffer until its newline comes.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end).trimmed();
        m_buffer.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const Json value = Json::parse(line.toStdString(), nullptr, false);
        if (value.is_discarded() || !value.is_object()) {
            ++m_garbled;
            continue;
        }
        if (value.value("method", "") == "message" && value.contains("data") && value["data"].is_string()) {
            // An event is encoded twice: its data is a string that itself holds JSON. Text that
            // fails this second parse is dropped without counting as garbled.
            const Json message = Json::parse(value["data"].get<std::string>(), nullptr, false);
            if (!message.is_discarded())
                m_events.push_back(message);
            continue;
        }
        m_replies.push_back(value);
    }
}

std::optional<CoreHarness::Json> CoreHarness::reply(const QString& id, int timeoutMs)
{
    const std::string wanted = id.toStdString();
    QDeadlineTimer deadline(orv::test::scaled(timeoutMs));
    for (;;) {
        // Stored replies are searched before the deadline is checked, so one read in the last wait
        // is still found. A match is not removed, and asking again returns it again.
        for (const auto& r : m_replies) {
            if (r.contains("id") && r["id"].is_string() && r["id"].get<std::string>() == wanted)
                return r;
        }
        // Without a connection no reply can come any more.
        if (deadline.hasExpired() || !m_socket)
            return std::nullopt;
        // Short waits let the loop return to the event queue and the deadline about every 50 ms.
        m_socket->waitForReadyRead(50);
        QCoreApplication::processEvents();
        readLines();
    }
}

CoreHarness::Json CoreHarness::call(const QString& method, const Json& data, int timeoutMs)
{
    const auto r = reply(send(method, data), timeoutMs);
    // A string marks the time-out, so it differs from the null given for a reply without data.
    if (!r)
        return Json("<no reply>");
    return r->contains("data") ? (*r)["data"] : Json(nullptr);
}

std::vector<CoreHarness::Json> CoreHarness::events(const std::string& type) const
{
    // Looks only at what has already been read; it does not touch the socket. An event without
    // data adds a null, so the size still equals the number of events.
    std::vector<Json> out;
    for (const auto& e : m_events) {
        if (e.value("type", "") == type)
            out.push_back(e.contains("data") ? e["data"] : Json(nullptr));
    }
    return out;
}

CoreHarness::Json CoreHarness::callJson(const QString& method, const Json& data, int timeoutMs)
{
    const Json text = call(method, data, timeoutMs);
    if (!text.is_string() || text.get<std::string>().empty())
        return Json();
    return Json::parse(text.get<std::string>());
}
