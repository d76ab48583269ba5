#include "screens/client/live/LiveScreen.h"

#include <QQmlEngine>

namespace orv {

LiveScreen* LiveScreen::instance()
{
    static LiveScreen* const object = new LiveScreen; // lives as long as the process
    return object;
}

LiveScreen* LiveScreen::create(QQmlEngine*, QJSEngine*)
{
    LiveScreen* object = instance();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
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
