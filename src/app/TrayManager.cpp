#include "app/TrayManager.h"

#include "app/Selectors.h"

namespace orv {

TrayManager::TrayManager(Selectors& selectors, ManagerHooks hooks, TrayEvents* tray, QObject* parent)
    : QObject(parent), m_selectors(selectors), m_hooks(std::move(hooks)), m_tray(tray)
{
    if (m_tray)
        m_tray->addListener(this);
    // Subscribed without a call for the present state: the controller builds the first tray.
    (void)m_selectors.trayState.value();
    connect(&m_selectors.trayState, &Observable::changed, this, &TrayManager::onTrayStateChanged);
}

TrayManager::~TrayManager()
{
    if (m_tray)
        m_tray->removeListener(this);
}

void TrayManager::onTrayStateChanged()
{
    detail::callHook(m_hooks.updateTray);
}

void TrayManager::onTrayIconMouseDown()
{
    detail::callHook(m_hooks.window.show);
}

void TrayManager::onTrayIconRightMouseDown()
{
    if (m_tray)
        m_tray->popUpContextMenu();
}

void TrayManager::onTrayMenuItemClick(int id)
{
    // A hidden window redraws the state the click changes.
    if (m_tray && m_tray->runMenuItem(id))
        detail::callHook(m_hooks.render.active);
}

} // namespace orv
