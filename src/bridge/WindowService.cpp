/*
 * Closing leaves the event loop with code 0; hiding completes without effect.
 */
#include "bridge/WindowService.h"

#include <QCoreApplication>

namespace orv {

QCoro::Task<> HeadlessWindowService::close()
{
    QCoreApplication::exit(0);
    co_return;
}

QCoro::Task<> HeadlessWindowService::hide()
{
    co_return;
}

} // namespace orv
