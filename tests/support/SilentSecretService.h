#pragma once

// A keyring that never answers, on a session bus of the test's own: the Secret Service's name is
// taken by an object that accepts every call and replies to none, as a keyring does that waits
// for an unlock nobody can give.
//
//   int main(int argc, char** argv)
//   {
//       orvtest::runOnPrivateSessionBus(argc, argv); // before anything reads the bus's address
//       QApplication app(argc, argv);
//       orvtest::SilentSecretService keyring;
//       if (!keyring.start()) …

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace orvtest {

// Runs the program again under dbus-run-session, which gives it a session bus of its own and
// ends the bus with it; returns at once inside that run. Ends the process when it cannot.
inline void runOnPrivateSessionBus(int argc, char** argv)
{
    if (qEnvironmentVariable("ORV_PRIVATE_BUS") == QLatin1String("1"))
        return;
    qputenv("ORV_PRIVATE_BUS", "1");
    std::vector<char*> args;
    static char runner[] = "dbus-run-session";
    static char separator[] = "--";
    args.push_back(runner);
    args.push_back(separator);
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp(runner, args.data());
    std::perror("dbus-run-session");
    ::_exit(1);
}

class SilentSecretService final : public QDBusVirtualObject {
public:
    // Takes the Secret Service's name on the session bus; false when the bus or the name is not
    // to be had (another keyring holds it).
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.secrets"))
            && bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    }

    // How many calls it has taken (and left unanswered).
    int calls() const { return m_calls.load(); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        message.setDelayedReply(true); // and the reply never comes
        ++m_calls;
        return true;
    }

private:
    std::atomic<int> m_calls { 0 };
};

} // namespace orvtest
