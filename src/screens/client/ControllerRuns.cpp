/*
 * Counts overlapping runs in one process-wide object that C++ and QML share.
 */
#include "screens/client/ControllerRuns.h"

#include <QQmlEngine>

namespace orv {

ControllerRuns* ControllerRuns::instance()
{
    static ControllerRuns* const object = new ControllerRuns; // lives as long as the process
    return object;
}

ControllerRuns* ControllerRuns::create(QQmlEngine*, QJSEngine*)
{
    ControllerRuns* object = instance();
    // Without this the QML engine could delete the static object along with itself.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

void ControllerRuns::begin()
{
    ++m_count;
    emit countChanged();
}

void ControllerRuns::end()
{
    // An unmatched end must not take the count below zero.
    if (m_count == 0)
        return;
    --m_count;
    emit countChanged();
}

} // namespace orv
