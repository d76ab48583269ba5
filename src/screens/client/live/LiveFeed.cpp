/*
 * Spaces out the updates of a fast-growing list. A copy request passes the throttler, then waits
 * for a frame, and only then does the subclass's copyLatest() take the list and say whether it
 * changed. Subclasses keep the measured heights, and this class tells them when to forget them.
 */
#include "screens/client/live/LiveFeed.h"

#include "screens/client/live/LivePorts.h"

#include "model/Timing.h"
#include "widgets/EngineContext.h"
#include "widgets/Measure.h"

namespace orv {

LiveFeed::LiveFeed(PageLabel label, QString throttleTag, QObject* parent)
    : LivePage(label, parent), m_tag(std::move(throttleTag))
{
}

LiveFeed::LiveFeed(PageLabel label, QString throttleTag, Selectors& selectors, LivePorts* ports, Throttler& throttler,
                   QObject* parent)
    : LivePage(label, selectors, ports, parent), m_throttler(&throttler), m_tag(std::move(throttleTag))
{
}

void LiveFeed::classBegin()
{
    m_throttler = &engine::required(engine::contextOf<LiveContext>(*this).throttler, *this, "throttler");
    LivePage::classBegin();
}

void LiveFeed::setContentWidth(double width)
{
    if (width == m_contentWidth)
        return;
    m_contentWidth = width;
    clearHeights();
    emit contentWidthChanged();
}

void LiveFeed::dispose()
{
    LivePage::dispose();
    m_contentWidth = 0;
    clearHeights();
}

void LiveFeed::requestCopy()
{
    m_throttler->call(
        m_tag,
        [self = QPointer<LiveFeed>(this)] {
            // The throttler outlives the page, so this may run when the page is gone.
            if (!self || self->disposed())
                return;
            // The plain pointer is enough here: afterNextFrame() checks its own guarded pointer
            // before it calls the function.
            self->afterNextFrame([feed = self.data()] {
                if (feed->copyLatest()) {
                    ++feed->m_updateCount;
                    emit feed->updateCountChanged();
                }
            });
        },
        kThrottle);
}

double LiveFeed::measure(const QString& text, const QFont& font, double maxWidth)
{
    ++m_measureCount;
    return Measure::instance()->computeTextSize(text, font, 0, maxWidth > 0 ? maxWidth : -1).height();
}

} // namespace orv
