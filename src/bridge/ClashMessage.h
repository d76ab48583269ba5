#pragma once

// The core's events (log lines, delay results, finished requests, loaded providers): texts put
// on the stream are decoded and handed to the listeners one at a time, in order, on a later turn
// of the event loop.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace orv {

struct Connection;
struct Delay;
struct Log;

class AppMessageListener {
public:
    virtual ~AppMessageListener() = default;
    virtual void onLog(const Log&) {}
    virtual void onDelay(const Delay&) {}
    virtual void onRequest(const Connection&) {}
    virtual void onLoaded(const QString& providerName) { Q_UNUSED(providerName); }
};

class ClashMessage : public QObject {
public:
    ClashMessage() = default;
    static ClashMessage& instance();

    // The same listener may be added more than once; it is then called as often.
    void addListener(AppMessageListener* listener);
    // Removes the first occurrence.
    void removeListener(AppMessageListener* listener);

    // Queues one event text (the JSON text of an AppMessage) for delivery.
    void addMessage(const QString& text);

private:
    void deliver();
    void dispatch(const QString& text);

    QList<AppMessageListener*> m_listeners;
    QStringList m_queue;
    bool m_scheduled = false;
};

inline ClashMessage& clashMessage()
{
    return ClashMessage::instance();
}

} // namespace orv
