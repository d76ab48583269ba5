#pragma once

// The launch-at-login switch. The host executable owns the facility and serves it on the
// channel "launch_at_startup"; this side only asks and switches, so the state is never kept
// here and always read back from the host.

#include "bridge/MethodChannel.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace orv {

// The host answered a launch-at-login call with something other than what the call needs.
class AutoLaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AutoLaunch {
public:
    static inline const QString kChannel = QStringLiteral("launch_at_startup");
    static inline const QString kIsEnabled = QStringLiteral("launchAtStartupIsEnabled");
    static inline const QString kSetEnabled = QStringLiteral("launchAtStartupSetEnabled");
    static inline const QString kSetEnabledValue = QStringLiteral("setEnabledValue");

    // Over another channel, for tests.
    explicit AutoLaunch(MethodChannel& channel, QString appPath = {});

    // The process-wide switch over the process's channel, set up with the running executable.
    static AutoLaunch& instance();

    const QString& appPath() const { return m_appPath; }

    // Throws AutoLaunchError on a null or non-boolean reply and when the host has no handler.
    QCoro::Task<bool> isEnable();
    QCoro::Task<bool> enable();
    QCoro::Task<bool> disable();
    // Switches only when the wanted state differs from the host's.
    QCoro::Task<> updateStatus(bool isAutoLaunch);

private:
    MethodReply call(const QString& method, const QVariant& arguments = {}) const;
    QCoro::Task<bool> setEnabled(bool value);

    MethodChannel& m_channel;
    QString m_appPath;
};

inline AutoLaunch& autoLaunch()
{
    return AutoLaunch::instance();
}

} // namespace orv
