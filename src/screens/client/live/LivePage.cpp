/*
 * Connects a page to the selector that says whether it is current, and turns changes of that and
 * of the filter into signals and refilter() calls. Pages made in C++ get their selectors in the
 * constructor, QML's in classBegin(), and both then go through watchCurrent(). Disposal only sets
 * a flag, which the setters and delayed callbacks test before they act.
 */
#include "screens/client/live/LivePage.h"

#include "screens/client/live/LivePorts.h"
#include "screens/client/live/LiveRules.h"

#include "screens/client/ClientContext.h"
#include "widgets/EngineContext.h"

#include <QTimer>

namespace orv {

LivePage::LivePage(PageLabel label, QObject* parent) : QObject(parent), m_label(label) {}

LivePage::LivePage(PageLabel label, Selectors& selectors, LivePorts* ports, QObject* parent)
    : QObject(parent)
    , m_label(label)
    , m_selectors(&selectors)
    , m_ports(ports)
{
    watchCurrent();
}

void LivePage::watchCurrent()
{
    m_isCurrent = &m_selectors->isCurrentPage(m_label, &LiveRules::toolsPageHandler());
    (void)m_isCurrent->value();
    connect(m_isCurrent, &Observable::changed, this, &LivePage::onCurrentChanged);
    // The first value counts as a change: a page made as the current one activates.
    QTimer::singleShot(0, this, &LivePage::onCurrentChanged);
}

LivePage::~LivePage() = default;

void LivePage::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    m_window = window;
    emit windowChanged();
}

void LivePage::onCurrentChanged()
{
    const bool current = m_isCurrent->value();
    // The queued first call and a real change may both report the same value; the second is
    // dropped here. A page that starts out not current emits nothing.
    if (current == m_lastCurrent || m_disposed)
        return;
    m_lastCurrent = current;
    emit isCurrentChanged();
    if (current)
        emit activated();
}

void LivePage::setQuery(const QString& query)
{
    if (query == m_query || m_disposed)
        return;
    m_query = query;
    emit filterChanged();
    refilter();
}

void LivePage::setKeywords(const QStringList& keywords)
{
    if (keywords == m_keywords || m_disposed)
        return;
    m_keywords = keywords;
    emit filterChanged();
    refilter();
}

void LivePage::dispose()
{
    m_disposed = true;
}

void LivePage::classBegin()
{
    // Ports and selectors come first: watchCurrent() reads the selectors, and follow() may start
    // work that needs both.
    m_ports = &engine::required(engine::contextOf<LiveContext>(*this).ports, *this, "live ports");
    m_selectors = clientContextOf(*this).selectors;
    watchCurrent();
    follow();
}

void LivePage::afterNextFrame(std::function<void()> fn)
{
    const auto run = [self = QPointer<LivePage>(this), fn = std::move(fn)] {
        if (self && !self->m_disposed)
            fn();
    };
    QQuickWindow* window = m_window;
    // A window that is not exposed renders no frames, so waiting for one could last indefinitely.
    if (!window || !window->isExposed()) {
        QTimer::singleShot(0, this, run);
        return;
    }
    // With `this` as the context the function runs on the page's thread, though frameSwapped may
    // come from the render thread.
    connect(window, &QQuickWindow::frameSwapped, this, run, Qt::SingleShotConnection);
    // An idle window draws nothing by itself; without this request the callback would wait for
    // some unrelated repaint.
    window->update();
}

void LivePage::setEmpty(bool empty)
{
    if (empty == m_empty)
        return;
    m_empty = empty;
    emit emptyChanged();
}

} // namespace orv
