#pragma once

// The connections page: the core's open connections, asked for after each rendered frame at
// most once a second for as long as the page exists, filtered by the scaffold's search text
// and keyword chips; one connection or all of them can be closed. A new list's rows are built,
// and compared with the rows shown, on a worker; the UI thread only makes the changes found.

#include "screens/client/live/LivePage.h"
#include "screens/client/live/LiveRowModels.h"

#include "model/TimerSource.h"

#include <QCoroTask>

namespace orv {

class ConnectionsModel : public orv::LivePage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* rows READ rowsModel CONSTANT)
    // Connection lists asked of the core so far.
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestCountChanged)

public:
    static constexpr Millis kInterval{1000};

    // QML's: the timer source is its engine's LiveContext's, read in classBegin().
    explicit ConnectionsModel(QObject* parent = nullptr);
    // `ports` none: nothing is asked.
    ConnectionsModel(Selectors& selectors, LivePorts* ports, TimerSource& timers, QObject* parent = nullptr);
    ~ConnectionsModel() override;
    void classBegin() override;

    ConnectionRowModel* rows() { return &m_rows; }
    QAbstractItemModel* rowsModel() { return &m_rows; }
    int requestCount() const { return m_requestCount; }
    const QList<Connection>& connections() const { return m_connections; }
    // How long the last new list took on this thread (bringing the rows in place and the views'
    // reaction).
    qint64 lastRefreshNs() const { return m_lastRefreshNs; }
    // The same in processor time of this thread (without the time other threads held the core).
    qint64 lastRefreshCpuNs() const { return m_lastRefreshCpuNs; }

    Q_INVOKABLE void closeConnection(const QString& id);
    Q_INVOKABLE void closeAll();
    void dispose() override;

signals:
    void requestCountChanged();

protected:
    void follow() override;
    void refilter() override;

private:
    void scheduleRound();
    QCoro::Task<> round();
    // Asks once; a missing answer keeps the list. False when the page went meanwhile.
    QCoro::Task<bool> refresh();

    TimerSource* m_timers = nullptr;
    ConnectionRowModel m_rows;
    QList<Connection> m_connections;
    // Moves with every new list and filter: rows built for an older one are dropped.
    quint64 m_generation = 0;
    TimerSource::Id m_timer = 0;
    int m_requestCount = 0;
    qint64 m_lastRefreshNs = 0;
    qint64 m_lastRefreshCpuNs = 0;
};

} // namespace orv
