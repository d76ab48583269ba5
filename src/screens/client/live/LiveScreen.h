#pragma once

// What the live views keep beyond one page: the scroll offsets of the request and log lists,
// kept for as long as their engine (the whole run). One per engine, made by QML.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class LiveScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double requestsOffset READ requestsOffset WRITE setRequestsOffset NOTIFY requestsOffsetChanged)
    Q_PROPERTY(double logsOffset READ logsOffset WRITE setLogsOffset NOTIFY logsOffsetChanged)

public:
    static LiveScreen* create(QQmlEngine*, QJSEngine*);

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
    double m_requestsOffset = 0;
    double m_logsOffset = 0;
};

} // namespace orv
