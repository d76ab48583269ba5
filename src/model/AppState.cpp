/*
 * Builds the start-up state, sorts a view width into one of three layout modes and makes notices
 * with ids of their own.
 */
#include "model/AppState.h"

#include "model/RecordCodec.h"

#include <QUuid>

namespace orv {

ORV_VALUE_IMPL(Package)
ORV_VALUE_IMPL(AppState)
ORV_VALUE_IMPL(CommonMessage)

AppState AppState::initial(int version, double viewWidth)
{
    AppState state;
    state.version = version;
    state.viewWidth = viewWidth;
    state.totalTraffic = Traffic{.up = {}, .down = {}};
    return state;
}

ViewMode AppState::viewMode() const
{
    // Both bounds are inclusive: 600 is still mobile, 601 and 840 are laptop, 841 is desktop.
    if (viewWidth <= 600)
        return ViewMode::mobile;
    if (viewWidth <= 840)
        return ViewMode::laptop;
    return ViewMode::desktop;
}

CommonMessage CommonMessage::create(QString text)
{
    return {.id = QUuid::createUuid().toString(QUuid::WithoutBraces), .text = std::move(text)};
}

} // namespace orv
