#pragma once

// What a test run under tests/support/own-session reaches of its desktop session: the
// accessibility tree of a process as a screen reader reads it over AT-SPI (tests/support/
// atspi-tree), GNOME's colour-scheme setting through gsettings, and a stand-in for the desktop
// portal's appearance setting (tests/support/stand-in-portal). Define ORV_TEST_SUPPORT as the
// folder of these scripts (orv_path_definitions).

#include "support/BuildPath.h"
#include "support/TestTime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

namespace orvtest {

inline QString supportScript(const QString& name)
{
    return orv::buildPath(ORV_TEST_SUPPORT "/") + name;
}

// Whether the test runs on a session bus of its own (own-session), as it must.
inline bool ownSession()
{
    return !qEnvironmentVariableIsEmpty("ORV_SESSION_DIR") && QDBusConnection::sessionBus().isConnected();
}

// The services the bus starts from now on (GNOME's settings service) take the test's folders as
// they are now, as a desktop's services share the session's: the test's home has moved them.
inline bool shareActivationEnvironment()
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> env;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME", "HOME"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(env);
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// Runs a program to its end while this process keeps serving its event loop (its accessibility
// tree is read from outside, on this thread). False when it failed or outlasted the limit.
inline bool runServing(QProcess& process, const QString& program, const QStringList& arguments,
                       orv::test::ScaledLimit limit = orv::test::scaledLimit(60000))
{
    process.start(program, arguments);
    if (!process.waitForStarted(int(orv::test::scaled(10000))))
        return false;
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, limit);
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// One node of the accessibility tree as AT-SPI gives it.
struct AtSpiNode {
    int depth = 0;
    QString role;
    QString name;
    QString description;
    QStringList states;
    QString path;
    QString content; // what a screen reader reads out of an editable field
    QString error; // the call that failed on this node (an object gone meanwhile)

    bool showing() const { return states.contains(QStringLiteral("showing")) && states.contains(QStringLiteral("visible")); }
    bool defunct() const { return states.contains(QStringLiteral("defunct")) || !error.isEmpty(); }
    QString text() const
    {
        return QStringLiteral("%1 \"%2\" (%3)%4%5")
            .arg(role, name, states.join(u','), content.isEmpty() ? QString() : QStringLiteral(" reads \"") + content + u'"',
                 error.isEmpty() ? QString() : QStringLiteral(" ") + error);
    }
};

// The tree of process `pid` (this one by default) as a screen reader walks it: what shows,
// and one level below what does not. Empty, with `failure` set, when it could not be read; the
// process is waited for until the registry lists it.
inline QList<AtSpiNode> atSpiTree(QString* failure = nullptr, qint64 pid = QCoreApplication::applicationPid())
{
    QList<AtSpiNode> out;
    QString why;
    const bool read = QTest::qWaitFor(
        [&] {
            QProcess walk;
            const bool ok = runServing(walk, supportScript(QStringLiteral("atspi-tree")), {QString::number(pid)});
            why = QStringLiteral("exit %1: ").arg(walk.exitCode()) + QString::fromUtf8(walk.readAllStandardError()).left(2000);
            if (!ok) {
                const QByteArray all = walk.readAllStandardOutput();
                why += QString::fromUtf8(all.left(500));
                return false;
            }
            out.clear();
            const QByteArray raw = walk.readAllStandardOutput();
            for (const QByteArray& line : raw.split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.isEmpty())
                    continue;
                AtSpiNode node;
                node.depth = o.value(QStringLiteral("depth")).toInt();
                node.role = o.value(QStringLiteral("role")).toString();
                node.name = o.value(QStringLiteral("name")).toString();
                node.description = o.value(QStringLiteral("description")).toString();
                node.path = o.value(QStringLiteral("path")).toString();
                node.error = o.value(QStringLiteral("error")).toString();
                node.content = o.value(QStringLiteral("text")).toString();
                for (const QJsonValue& s : o.value(QStringLiteral("states")).toArray())
                    node.states << s.toString();
                out << node;
            }
            return !out.isEmpty();
        },
        orv::test::scaledLimit(60000));
    // ORV_ATSPI_DUMP=1 shows what was read, for a look at the tree.
    if (qEnvironmentVariableIsSet("ORV_ATSPI_DUMP"))
        for (const AtSpiNode& node : out)
            qInfo().noquote() << QString(node.depth, u' ') + node.text();
    if (!read && failure)
        *failure = QStringLiteral("the accessibility tree could not be read: ") + why;
    return read ? out : QList<AtSpiNode>{};
}

// GNOME's colour-scheme setting ('default', 'prefer-dark', 'prefer-light'), as the desktop's
// own settings write it.
inline bool setGnomeColorScheme(const QString& value)
{
    QProcess gsettings;
    return runServing(gsettings, QStringLiteral("gsettings"),
                      {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), value},
                      orv::test::scaledLimit(20000));
}

// The stand-in portal, running while the object lives.
class StandInPortal {
public:
    // Starts it with the colour scheme given (0 none, 1 dark, 2 light); false when it did not
    // come up on the bus.
    bool start(int scheme)
    {
        m_process = std::make_unique<QProcess>();
        m_process->start(supportScript(QStringLiteral("stand-in-portal")), {QString::number(scheme)});
        return m_process->waitForStarted(int(orv::test::scaled(10000)))
            && QTest::qWaitFor([&] { return m_process->canReadLine() || m_process->state() == QProcess::NotRunning; },
                               orv::test::scaledLimit(20000))
            && m_process->readLine().trimmed() == "ready";
    }
    // The desktop turns to this scheme; false when the portal did not tell of it.
    bool setScheme(int scheme)
    {
        m_process->write(QByteArrayLiteral("color-scheme ") + QByteArray::number(scheme) + '\n');
        return QTest::qWaitFor([&] { return m_process->canReadLine(); }, orv::test::scaledLimit(20000))
            && m_process->readLine().startsWith("changed");
    }
    ~StandInPortal()
    {
        if (!m_process)
            return;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(int(orv::test::scaled(5000))))
            m_process->kill();
        m_process->waitForFinished();
    }

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace orvtest
