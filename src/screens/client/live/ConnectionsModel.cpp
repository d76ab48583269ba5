#include "screens/client/live/ConnectionsModel.h"

#include "screens/client/live/LivePorts.h"
#include "screens/client/live/LiveRules.h"

#include "screens/client/ClientContext.h"

#include <QElapsedTimer>

namespace orv {

ConnectionsModel::ConnectionsModel(QObject* parent)
    : ConnectionsModel(ClientContext::instance()->selectors(), nullptr, parent)
{
}

ConnectionsModel::ConnectionsModel(Selectors& selectors, LivePorts* ports, QObject* parent)
    : LivePage(PageLabel::connections, selectors, ports, parent)
{
    scheduleRound();
}

ConnectionsModel::~ConnectionsModel()
{
    dispose();
}

void ConnectionsModel::dispose()
{
    LivePage::dispose();
    if (m_timer)
        TimerSource::current().cancel(std::exchange(m_timer, 0));
}

void ConnectionsModel::scheduleRound()
{
    afterNextFrame([this] { (void)round(); });
}

QCoro::Task<> ConnectionsModel::round()
{
    QPointer<ConnectionsModel> self(this);
    auto asking = refresh();
    const bool alive = co_await asking;
    if (!alive || !self || disposed())
        co_return;
    m_timer = TimerSource::current().start(kInterval, [this] {
        m_timer = 0;
        scheduleRound();
    });
}

QCoro::Task<bool> ConnectionsModel::refresh()
{
    LivePorts* ports = this->ports();
    if (!ports)
        co_return !disposed();
    QPointer<ConnectionsModel> self(this);
    ++m_requestCount;
    emit requestCountChanged();
    auto asking = ports->getConnections();
    std::optional<QList<Connection>> reply = co_await asking;
    if (!self || disposed())
        co_return false;
    if (reply) {
        QElapsedTimer clock;
        clock.start();
        m_connections = std::move(*reply);
        refilter();
        m_lastRefreshNs = clock.nsecsElapsed();
    }
    co_return true;
}

void ConnectionsModel::refilter()
{
    const QList<Connection> shown = LiveRules::visibleConnections({m_connections, m_keywords, m_query});
    // In UTC: ages of thousands of rows must not each convert the local time.
    m_rows.setConnections(shown, QDateTime::currentDateTimeUtc());
    setEmpty(shown.isEmpty());
}

void ConnectionsModel::closeConnection(const QString& id)
{
    if (LivePorts* ports = this->ports(); ports && !disposed()) {
        ports->closeConnection(id);
        (void)refresh();
    }
}

void ConnectionsModel::closeAll()
{
    if (LivePorts* ports = this->ports(); ports && !disposed()) {
        ports->closeConnections();
        (void)refresh();
    }
}

} // namespace orv
