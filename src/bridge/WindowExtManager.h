#pragma once

// The window-events channel "window_ext": the host reports "taskbarCreated" and
// "shouldTerminate" on it (every quit request of the system becomes one "shouldTerminate"), and
// each listener hears every event in the order it registered.

#include "bridge/MethodChannel.h"

#include <QList>
#include <QString>

namespace orv {

class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onTaskbarCreated() {}
    virtual void onShouldTerminate() {}
};

class WindowExtManager {
public:
    static inline const QString kChannel = QStringLiteral("window_ext");
    static inline const QString kTaskbarCreated = QStringLiteral("taskbarCreated");
    static inline const QString kShouldTerminate = QStringLiteral("shouldTerminate");

    // Installs its handler on the channel.
    explicit WindowExtManager(MethodChannel& channel);
    ~WindowExtManager();
    WindowExtManager(const WindowExtManager&) = delete;
    WindowExtManager& operator=(const WindowExtManager&) = delete;

    // The process-wide manager over the process's channel.
    static WindowExtManager& instance();

    void addListener(WindowExtListener* listener);
    void removeListener(WindowExtListener* listener);
    bool hasListeners() const { return !m_listeners.isEmpty(); }

private:
    MethodReply handle(const MethodCall& call);

    MethodChannel& m_channel;
    QList<WindowExtListener*> m_listeners;
};

inline WindowExtManager& windowExtManager()
{
    return WindowExtManager::instance();
}

} // namespace orv
