/*
 * Keeps one process-wide SettingsPorts pointer: null until setCurrent stores one, handed back by
 * current, and never deleted here.
 */
#include "screens/settings/app/SettingsPorts.h"

namespace orv {

namespace {
SettingsPorts*& currentPorts()
{
    static SettingsPorts* ports = nullptr;
    return ports;
}
} // namespace

SettingsPorts* SettingsPorts::current()
{
    return currentPorts();
}

void SettingsPorts::setCurrent(SettingsPorts* ports)
{
    currentPorts() = ports;
}

} // namespace orv
