/*
 * Keeps a full copy of the log list and shows the filtered part of it through a row model.
 * follow() takes the first copy and ties the source's change signal to requestCopy(); copyLatest()
 * later swaps in a newer list and filters again. The rows ask back for their extents through
 * extentOf(), which caches measured heights. The export runs apart from this, as a coroutine that
 * answers through a PendingResult.
 */
#include "screens/client/live/LogsModel.h"

#include "screens/client/live/LivePorts.h"
#include "screens/client/live/LiveRules.h"

#include "app/GlobalState.h"
#include "widgets/Measure.h"
#include "widgets/PendingResult.h"
#include "widgets/Theme.h"

#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace orv {

LogsModel::LogsModel(QObject* parent) : LiveFeed(PageLabel::logs, u"logs"_s, parent) {}

LogsModel::LogsModel(Selectors& selectors, LivePorts* ports, Throttler& throttler, QObject* parent)
    : LiveFeed(PageLabel::logs, u"logs"_s, selectors, ports, throttler, parent)
{
    // Called here because the base constructor could not reach this class's override.
    LogsModel::follow();
}

void LogsModel::follow()
{
    m_source = &selectors().providers.logs;
    m_rows.setExtent([this](const QString& payload) { return extentOf(payload); });
    m_logs = m_source->state().list();
    refilter();
    connect(m_source, &Observable::changed, this, &LogsModel::requestCopy);
}

bool LogsModel::copyLatest()
{
    QList<Log> latest = m_source->state().list();
    // An equal list leaves the rows untouched.
    if (latest == m_logs)
        return false;
    m_logs = std::move(latest);
    refilter();
    return true;
}

void LogsModel::refilter()
{
    // The filter runs on the full copy in m_logs, so loosening it brings lines back without asking
    // the source.
    const QList<Log> shown = LogsState{m_logs, m_keywords, m_query}.list();
    m_rows.setLogs(shown);
    setEmpty(shown.isEmpty());
}

double LogsModel::extentOf(const QString& payload)
{
    Measure& measure = *Measure::instance();
    const double s = measure.bodySmallHeight();
    const double m = measure.bodyMediumHeight();
    // Only the payload's height is cached, by its text, so equal lines share one measurement.
    if (const auto cached = m_heights.get(payload))
        return LiveRules::logExtent(*cached, s, m);
    const double height = this->measure(payload, Theme::bodyLarge(), contentWidth());
    // A height measured before the page has a width is not kept.
    if (contentWidth() > 0)
        m_heights.put(payload, height);
    return LiveRules::logExtent(height, s, m);
}

void LogsModel::clearHeights()
{
    m_heights.clear();
    m_rows.extentsChanged();
}

PendingResult* LogsModel::exportLogs()
{
    auto* pending = new PendingResult(this);
    LivePorts* ports = this->ports();
    if (!ports) {
        pending->resolve(QVariantMap{{u"written"_s, false}});
        return pending;
    }
    // The coroutine takes parameters instead of captures, because captures would die with the
    // lambda object at the end of this statement. The pointer is copied into the frame for the
    // same reason.
    [](LivePorts& ports, const QPointer<PendingResult>& pendingArgument) -> QCoro::Task<> {
        const QPointer<PendingResult> pending = pendingArgument;
        QVariantMap outcome;
        try {
            auto exporting = ports.exportLogs();
            outcome.insert(u"written"_s, co_await exporting);
        } catch (...) {
            outcome.insert(u"error"_s, GlobalState::errorText(std::current_exception()));
        }
        // The result is a child of the model and may have gone with it during the wait.
        if (pending)
            pending->resolve(outcome);
    }(*ports, pending);
    return pending;
}

} // namespace orv
