/*
 * Keeps a full copy of the recent requests and shows the matching ones through the connection row
 * model. The source's change signal leads to requestCopy(), and copyLatest() replaces the copy and
 * filters again when the list differs. Row extents come from extentOf(), which measures texts and
 * leaves the arithmetic to LiveRules.
 */
#include "screens/client/live/RequestsModel.h"

#include "screens/client/live/LiveRules.h"

#include "widgets/Measure.h"
#include "widgets/Theme.h"

using namespace Qt::Literals::StringLiterals;

namespace orv {

RequestsModel::RequestsModel(QObject* parent) : LiveFeed(PageLabel::requests, u"request"_s, parent) {}

RequestsModel::RequestsModel(Selectors& selectors, Throttler& throttler, QObject* parent)
    : LiveFeed(PageLabel::requests, u"request"_s, selectors, nullptr, throttler, parent)
{
    RequestsModel::follow();
}

void RequestsModel::follow()
{
    m_source = &selectors().providers.requests;
    m_rows.setExtent([this](const Connection& c) { return extentOf(c); });
    m_connections = m_source->state().list();
    refilter();
    // Each request copies the bounded list at the moment of the copy, not at every event: a
    // burst of events costs one copy.
    connect(m_source, &Observable::changed, this, &RequestsModel::requestCopy);
}

bool RequestsModel::copyLatest()
{
    QList<Connection> latest = m_source->state().list();
    if (latest == m_connections)
        return false;
    m_connections = std::move(latest);
    refilter();
    return true;
}

void RequestsModel::refilter()
{
    // One call fills the rows and gives the flag for the empty page.
    setEmpty(m_rows.showFiltered(m_connections, m_keywords, m_query));
}

double RequestsModel::extentOf(const Connection& connection)
{
    const double m = Measure::instance()->bodyMediumHeight();
    // The whole extent is cached by connection id, so title and chains are not measured again
    // until clearHeights().
    if (const auto cached = m_heights.get(connection.id))
        return *cached;
    const double width = contentWidth();
    const double title = measure(LiveRules::connectionTitle(connection), Theme::bodyLarge(), width);
    const double chains = measure(connection.chains.join(QString()), Theme::bodyMedium(),
                                  LiveRules::chainsWidth(width, connection.chains.size()));
    const double extent = LiveRules::requestExtent(m, title, chains);
    // Without a width the texts were not measured as they will be shown, so the result is not
    // cached.
    if (width > 0)
        m_heights.put(connection.id, extent);
    return extent;
}

void RequestsModel::clearHeights()
{
    // The cache is emptied before the rows are told, or they could be given the old extents again.
    m_heights.clear();
    m_rows.extentsChanged();
}

} // namespace orv
