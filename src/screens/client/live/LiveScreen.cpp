/*
 * Holds the two scroll offsets as properties, where setting the value already held returns early
 * and so sends no change signal.
 */
#include "screens/client/live/LiveScreen.h"

namespace orv {

LiveScreen* LiveScreen::create(QQmlEngine*, QJSEngine*)
{
    return new LiveScreen; // the engine's
}

void LiveScreen::setRequestsOffset(double offset)
{
    if (offset == m_requestsOffset)
        return;
    m_requestsOffset = offset;
    emit requestsOffsetChanged();
}

void LiveScreen::setLogsOffset(double offset)
{
    if (offset == m_logsOffset)
        return;
    m_logsOffset = offset;
    emit logsOffsetChanged();
}

} // namespace orv
