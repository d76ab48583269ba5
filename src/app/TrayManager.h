#pragma once

// The tray's state side: rebuilds the tray whenever the tray state changes and answers the
// tray icon's events. The icon and its menu are the shell's; it reaches them through TrayEvents.

#include "app/ManagerHooks.h"

#include <QObject>

namespace orv {

class Selectors;

class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayIconMouseUp() {}
    virtual void onTrayIconRightMouseUp() {}
    virtual void onTrayMenuItemClick(int id) { Q_UNUSED(id); }
};

// The platform tray's event side, provided by the shell.
class TrayEvents {
public:
    virtual ~TrayEvents() = default;
    virtual void addListener(TrayListener* listener) = 0;
    virtual void removeListener(TrayListener* listener) = 0;
    virtual void popUpContextMenu() = 0;
    // Starts the click action of the current menu's item with this id (not awaited); false when
    // the current menu has no such item.
    virtual bool runMenuItem(int id) = 0;
};

class TrayManager final : public QObject, public TrayListener {
    Q_OBJECT
public:
    // `tray` may be null where there is no tray: then only the rebuilds are asked for.
    TrayManager(Selectors& selectors, ManagerHooks hooks, TrayEvents* tray, QObject* parent = nullptr);
    ~TrayManager() override;

    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(int id) override;

private:
    void onTrayStateChanged();

    Selectors& m_selectors;
    ManagerHooks m_hooks;
    TrayEvents* m_tray;
};

} // namespace orv
