// fakecore: connects to the socket given as its one argument, like TarnvikCore, and
// answers requests as a JSON script says, so tests can make replies late, missing,
// doubled, garbled, wrongly typed or split across writes.
//
// Script (JSON file named by ORV_FAKECORE_SCRIPT; every key optional):
// {
//   "methods": { "<method>": { "action": "reply" | "drop" | "duplicate" | "garble" | "wrongType" | "split" | "crlf"
//                                        | "unterminated" (the reply without its newline),
//                              "data": <reply data>, "delayMs": 0,
//                              "dropFirst": N (the first N requests of the method get no reply) } },
//   "onConnect": [ <raw line text>, … ],   sent as soon as the link is up (events, junk)
//   "closeAfter": N                         drop the link after N requests (0: never)
// }
// Methods without an entry are answered at once with a reply of the right kind: true for
// flag methods, "" for the others. ORV_FAKECORE_LOG, if set, names a file that receives
// every line the fake core read, one per line. The process exits when the link closes.

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

const QStringList flagMethods = {
    QStringLiteral("initClash"),     QStringLiteral("getIsInit"),       QStringLiteral("forceGc"),
    QStringLiteral("shutdown"),      QStringLiteral("resetTraffic"),    QStringLiteral("closeConnections"),
    QStringLiteral("closeConnection"), QStringLiteral("startListener"), QStringLiteral("stopListener"),
    QStringLiteral("setState"),      QStringLiteral("startLog"),        QStringLiteral("stopLog")};

QByteArray encode(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class FakeCore : public QObject {
public:
    FakeCore(const QString& path, QJsonObject script, QString logPath)
        : m_script(std::move(script)), m_logPath(std::move(logPath))
    {
        connect(&m_socket, &QLocalSocket::connected, this, [this] {
            for (const auto& line : m_script.value(QStringLiteral("onConnect")).toArray())
                write(line.toString().toUtf8() + '\n');
        });
        connect(&m_socket, &QLocalSocket::readyRead, this, [this] { readLines(); });
        connect(&m_socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit);
        connect(&m_socket, &QLocalSocket::errorOccurred, this, [] { QCoreApplication::exit(1); });
        m_socket.connectToServer(path);
    }

private:
    // While a split reply waits for its second half, later lines queue behind it so
    // that no reply is cut into another.
    void write(const QByteArray& bytes)
    {
        if (m_holding) {
            m_held += bytes;
            return;
        }
        m_socket.write(bytes);
        m_socket.flush();
    }

    void release(const QByteArray& rest)
    {
        m_holding = false;
        write(rest + '\n' + std::exchange(m_held, {}));
    }

    void readLines()
    {
        m_buffer += m_socket.readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (!line.isEmpty())
                handle(line);
        }
    }

    void handle(const QByteArray& line)
    {
        if (!m_logPath.isEmpty()) {
            QFile log(m_logPath);
            if (log.open(QIODevice::Append))
                log.write(line + '\n');
        }
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        const QString method = request.value(QStringLiteral("method")).toString();
        const QJsonObject rule = m_script.value(QStringLiteral("methods")).toObject().value(method).toObject();
        const int seen = m_seen[method]++;
        const QString action = seen < rule.value(QStringLiteral("dropFirst")).toInt(0)
            ? QStringLiteral("drop")
            : rule.value(QStringLiteral("action")).toString(QStringLiteral("reply"));
        const bool flag = flagMethods.contains(method);
        QJsonValue data = rule.contains(QStringLiteral("data")) ? rule.value(QStringLiteral("data"))
                                                                 : (flag ? QJsonValue(true) : QJsonValue(QString()));
        if (action == QLatin1String("wrongType"))
            data = flag ? QJsonValue(QStringLiteral("true")) : QJsonValue(true);
        const QJsonObject reply{{QStringLiteral("method"), method},
                                {QStringLiteral("data"), data},
                                {QStringLiteral("id"), request.value(QStringLiteral("id"))}};
        const int delay = rule.value(QStringLiteral("delayMs")).toInt(0);
        const int closeAfter = m_script.value(QStringLiteral("closeAfter")).toInt(0);
        const bool closeNow = closeAfter > 0 && ++m_requests >= closeAfter;

        QTimer::singleShot(delay, this, [this, action, reply, closeNow] {
            const QByteArray encoded = encode(reply);
            if (action == QLatin1String("reply") || action == QLatin1String("wrongType")) {
                write(encoded + '\n');
            } else if (action == QLatin1String("duplicate")) {
                write(encoded + '\n' + encoded + '\n');
            } else if (action == QLatin1String("garble")) {
                write(encoded.left(encoded.size() / 2) + "\x01garbled\n");
            } else if (action == QLatin1String("unterminated")) {
                write(encoded);
            } else if (action == QLatin1String("crlf")) {
                write(encoded + "\r\n");
            } else if (action == QLatin1String("split")) {
                // Cut inside the first multi-byte character when there is one.
                qsizetype cut = encoded.size() / 2;
                for (qsizetype i = 0; i < encoded.size(); ++i) {
                    if (static_cast<unsigned char>(encoded[i]) >= 0xC0) {
                        cut = i + 1;
                        break;
                    }
                }
                write(encoded.left(cut));
                m_holding = true;
                QTimer::singleShot(50, this, [this, rest = encoded.mid(cut)] { release(rest); });
            }
            // "drop" writes nothing.
            if (closeNow)
                QTimer::singleShot(100, this, [this] { m_socket.disconnectFromServer(); });
        });
    }

    QLocalSocket m_socket;
    QJsonObject m_script;
    QString m_logPath;
    QByteArray m_buffer;
    int m_requests = 0;
    QHash<QString, int> m_seen; // requests read, by method
    bool m_holding = false;
    QByteArray m_held;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fakecore <socket path>\n");
        return 2;
    }
    QJsonObject script;
    const QString scriptPath = qEnvironmentVariable("ORV_FAKECORE_SCRIPT");
    if (!scriptPath.isEmpty()) {
        QFile file(scriptPath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fakecore: cannot read %s\n", qPrintable(scriptPath));
            return 2;
        }
        QJsonParseError error{};
        script = QJsonDocument::fromJson(file.readAll(), &error).object();
        if (error.error != QJsonParseError::NoError) {
            std::fprintf(stderr, "fakecore: %s is not valid JSON: %s\n", qPrintable(scriptPath), qPrintable(error.errorString()));
            return 2;
        }
    }
    FakeCore core(QString::fromLocal8Bit(argv[1]), script, qEnvironmentVariable("ORV_FAKECORE_LOG"));
    return app.exec();
}
