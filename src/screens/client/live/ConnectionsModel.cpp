/*
 * Runs a loop of rounds: wait for a frame, ask for the list, have its rows built and compared on a
 * worker, show them, then start the timer that leads to the next round. Filter changes and close
 * calls can come in while a coroutine is suspended. So each resumption in refresh() first checks
 * that the page still exists and is not disposed, and m_generation tells whether the finished rows
 * still fit.
 */
#include "screens/client/live/ConnectionsModel.h"

#include "model/Detach.h"
#include "model/Worker.h"
#include "screens/client/live/LivePorts.h"
#include "screens/client/live/LiveRules.h"

#include "widgets/EngineContext.h"

#include <QElapsedTimer>

#include <ctime>
#include <memory>

#include <QCoroFuture>

namespace orv {

namespace {
// Counts only the time the calling thread itself ran, so a difference means something only between
// two readings on the same thread.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
} // namespace

ConnectionsModel::ConnectionsModel(QObject* parent) : LivePage(PageLabel::connections, parent) {}

ConnectionsModel::ConnectionsModel(Selectors& selectors, LivePorts* ports, TimerSource& timers, QObject* parent)
    : LivePage(PageLabel::connections, selectors, ports, parent)
    , m_timers(&timers)
{
    ConnectionsModel::follow();
}

void ConnectionsModel::classBegin()
{
    // Set before the base call, which runs follow() and so schedules the first round.
    m_timers = &engine::required(engine::contextOf<LiveContext>(*this).timers, *this, "timer source");
    LivePage::classBegin();
}

void ConnectionsModel::follow()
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
    // Id 0 stands for no timer, so a second dispose() cancels nothing. The timer's callback holds
    // a plain `this`, which is why the destructor comes through here too.
    if (m_timer)
        m_timers->cancel(std::exchange(m_timer, 0));
}

void ConnectionsModel::scheduleRound()
{
    afterNextFrame([this] { detach(round()); });
}

QCoro::Task<> ConnectionsModel::round()
{
    // Kept in the coroutine's frame, so it can still be read after the page is destroyed.
    QPointer<ConnectionsModel> self(this);
    auto asking = refresh();
    const bool alive = co_await asking;
    if (!alive || !self || disposed())
        co_return;
    // Started only once the answer has been dealt with, so rounds never overlap: a refresh of 400
    // ms puts the next round about 1400 ms after this one began, plus the wait for a frame.
    m_timer = m_timers->start(kInterval, [this] {
        m_timer = 0;
        scheduleRound();
    });
}

QCoro::Task<bool> ConnectionsModel::refresh()
{
    LivePorts* ports = this->ports();
    // Without ports a living page still returns true, and round() keeps its timer going.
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
        QList<Connection> old = std::exchange(m_connections, std::move(*reply));
        // If this list gets 5 and the user then types a query, refilter() makes it 6 and the rows
        // built for 5 are dropped. Nothing is lost, as refilter() already reads the new
        // m_connections.
        const quint64 generation = ++m_generation;
        auto job = [all = m_connections, keywords = m_keywords, query = m_query, faces = m_rows.takeFaces(),
                       shown = m_rows.rows(), now = QDateTime::currentMSecsSinceEpoch(),
                       texts = LiveRules::FixedTimeTexts(), old = std::move(old)]() mutable {
            old = {}; // thousands of records are freed here rather than on the UI thread
            // Handed over in a shared box: the future's own copy of the rows would make the
            // model copy all of them as it changes the first.
            auto built
                = std::make_shared<ConnectionRows>(connectionRows(all, keywords, query, std::move(faces), now, texts));
            built->script = ConnectionRowModel::script(std::move(shown), std::exchange(built->rows, {}));
            return built;
        };
        QCoro::Task<std::shared_ptr<ConnectionRows>> building
            = onWorker<std::shared_ptr<ConnectionRows>>(std::move(job));
        ConnectionRows built = std::move(*co_await building);
        if (!self || disposed())
            co_return false;
        // A newer list or filter has been shown meanwhile.
        if (generation != m_generation)
            co_return true;
        // Timing begins after the last wait, so the worker's share is not in it.
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNs();
        m_rows.setRows(std::move(built));
        setEmpty(m_rows.rowCount() == 0);
        m_lastRefreshNs = clock.nsecsElapsed();
        m_lastRefreshCpuNs = threadCpuNs() - cpuStart;
    }
    co_return true;
}

void ConnectionsModel::refilter()
{
    ++m_generation;
    setEmpty(m_rows.showFiltered(m_connections, m_keywords, m_query));
}

void ConnectionsModel::closeConnection(const QString& id)
{
    if (LivePorts* ports = this->ports(); ports && !disposed()) {
        ports->closeConnection(id);
        // An extra request outside the rounds: it starts no timer, since only round() does that,
        // and the regular pace stays as it was.
        detach(refresh());
    }
}

void ConnectionsModel::closeAll()
{
    if (LivePorts* ports = this->ports(); ports && !disposed()) {
        ports->closeConnections();
        detach(refresh());
    }
}

} // namespace orv
