#pragma once

// Named method channels between the host executable and the application library. Both sides
// live in one process: the host installs the handlers of the channels it serves
// ("launch_at_startup") and the application those of its own ("window_ext"); a call runs the
// handler at once and gets exactly one reply.

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace orv {

struct MethodCall {
    QString method;
    QVariant arguments;
};

struct MethodReply {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    QVariant value; // the result of a success; null for an empty success
    QString errorCode;
    QString errorMessage;

    static MethodReply success(QVariant value = {}) { return {Kind::success, std::move(value), {}, {}}; }
    static MethodReply notImplemented() { return {}; }
    static MethodReply error(QString code, QString message) { return {Kind::error, {}, std::move(code), std::move(message)}; }
};

class MethodChannel {
public:
    using Handler = std::function<MethodReply(const MethodCall&)>;

    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    const QString& name() const { return m_name; }

    // Replaces the handler; an empty one removes it.
    void setMethodCallHandler(Handler handler) { m_handler = std::move(handler); }
    bool hasHandler() const { return bool(m_handler); }

    // The handler's reply; not implemented while no handler is installed.
    MethodReply invokeMethod(const QString& method, const QVariant& arguments = {}) const;

private:
    QString m_name;
    Handler m_handler;
};

// The channels of the process, by name.
class Messenger {
public:
    static Messenger& instance();
    MethodChannel& channel(const QString& name);

private:
    QHash<QString, std::shared_ptr<MethodChannel>> m_channels;
};

inline Messenger& messenger()
{
    return Messenger::instance();
}

} // namespace orv
