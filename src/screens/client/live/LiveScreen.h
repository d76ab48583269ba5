#pragma once

// The live views' service for QML: the ports to the core and the controller, and what outlives
// one page (the scroll offsets of the request and log lists, kept for the whole run). C++ owns
// the one instance; the shell fills it at wiring time.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class LivePorts;

class LiveScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double requestsOffset READ requestsOffset WRITE setRequestsOffset NOTIFY requestsOffsetChanged)
    Q_PROPERTY(double logsOffset READ logsOffset WRITE setLogsOffset NOTIFY logsOffsetChanged)

public:
    static LiveScreen* instance();
    static LiveScreen* create(QQmlEngine*, QJSEngine*);

    // May be null: the pages then show what they have and ask nothing.
    void setPorts(LivePorts* ports) { m_ports = ports; }
    LivePorts* ports() const { return m_ports; }

    // Distance from the list's start (its oldest row, at the bottom); 0 means none was seen.
    double requestsOffset() const { return m_requestsOffset; }
    void setRequestsOffset(double offset);
    double logsOffset() const { return m_logsOffset; }
    void setLogsOffset(double offset);

signals:
    void requestsOffsetChanged();
    void logsOffsetChanged();

private:
    LiveScreen() = default;
    LivePorts* m_ports = nullptr;
    double m_requestsOffset = 0;
    double m_logsOffset = 0;
};

} // namespace orv
