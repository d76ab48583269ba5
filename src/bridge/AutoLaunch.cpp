/*
 * Asks the host over a method channel whether launch at login is on, and switches it. Every
 * request goes through call, which turns anything but a success reply into AutoLaunchError. The
 * public switches read the host's state first and send a change only when it differs. Errors
 * raised inside the coroutines reach the caller when it awaits the task.
 */
#include "bridge/AutoLaunch.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace orv {

using namespace Qt::StringLiterals;

AutoLaunch::AutoLaunch(MethodChannel& channel, QString appPath) : m_channel(channel), m_appPath(std::move(appPath)) {}

AutoLaunch& AutoLaunch::instance()
{
    static AutoLaunch launch(messenger().channel(kChannel), QCoreApplication::applicationFilePath());
    return launch;
}

MethodReply AutoLaunch::call(const QString& method, const QVariant& arguments) const
{
    MethodReply reply = m_channel.invokeMethod(method, arguments);
    switch (reply.kind) {
    case MethodReply::Kind::success:
        return reply;
    case MethodReply::Kind::notImplemented:
        throw AutoLaunchError(
            QString(u"No implementation found for method "_s + method + u" on channel "_s + m_channel.name()).toStdString());
    case MethodReply::Kind::error:
        break;
    }
    throw AutoLaunchError(QString(method + u" failed: "_s + reply.errorMessage).toStdString());
}

QCoro::Task<bool> AutoLaunch::isEnable()
{
    const MethodReply reply = call(kIsEnabled);
    // The type is checked because toBool would convert other values too, turning the string
    // "false" into false instead of reporting a wrong reply.
    if (reply.value.isNull() || reply.value.typeId() != QMetaType::Bool)
        throw AutoLaunchError(QString(u"Null response from "_s + kIsEnabled).toStdString());
    co_return reply.value.toBool();
}

QCoro::Task<bool> AutoLaunch::setEnabled(bool value)
{
    QCoro::Task<bool> asking = isEnable();
    const bool current = co_await asking;
    if (current != value)
        call(kSetEnabled, QVariantMap{{kSetEnabledValue, value}}); // its reply carries nothing
    // Returned also when nothing had to change; a failed switch shows as an exception, never as
    // false.
    co_return true;
}

QCoro::Task<bool> AutoLaunch::enable()
{
    return setEnabled(true);
}

QCoro::Task<bool> AutoLaunch::disable()
{
    return setEnabled(false);
}

QCoro::Task<> AutoLaunch::updateStatus(bool isAutoLaunch)
{
    QCoro::Task<bool> asking = isEnable();
    const bool current = co_await asking;
    if (current == isAutoLaunch)
        co_return;
    // setEnabled reads the state once more, so a real change makes three calls to the host: two
    // queries and the switch.
    QCoro::Task<bool> switching = isAutoLaunch ? enable() : disable();
    co_await switching;
}

} // namespace orv
