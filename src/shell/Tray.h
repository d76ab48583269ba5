#pragma once

// The tray icon and its menu. The menu is rebuilt whole from the tray state on every update;
// every item gets a fresh id, and a click is looked up by id in the current menu (an id from an
// older menu is ignored). Without a sign-in token the proxy items are shown disabled and the
// items that stay enabled only bring the window forward.

#include "app/ControllerPorts.h"
#include "app/SelectorStates.h"
#include "app/TrayManager.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace orv {

class ShellController;

struct TrayItem {
    enum class Kind { plain, checkbox, separator };
    int id = 0;
    Kind kind = Kind::plain;
    QString label;
    bool checked = false;
    bool enabled = true;
    std::function<void()> onClick;
};

// What the items do besides calling the controller.
struct TrayEnvironment {
    std::function<bool()> isSignedIn;
    std::function<void()> showWindow;
    std::function<void(const QString&)> copyText;
    // After a click: frames run again for a while, so a hidden window can redraw.
    std::function<void()> wakeRendering;
    // A catalog text by key.
    std::function<QString(const QString& key)> text;
};

class TrayMenuModel {
public:
    TrayMenuModel(ShellController* controller, TrayEnvironment environment);
    void setController(ShellController* controller) { m_controller = controller; }

    // Builds the items for the state and makes them the current menu.
    const QList<TrayItem>& build(const TrayState& state);
    const QList<TrayItem>& items() const { return m_items; }
    // Runs the click action of the current item with that id; false for an unknown id.
    bool click(int id);

    // "export all_proxy=http://127.0.0.1:<port>"
    static QString environmentLine(int port);

private:
    int nextId() { return ++m_lastId; }

    ShellController* m_controller;
    TrayEnvironment m_env;
    QList<TrayItem> m_items;
    int m_lastId = 0;
};

class Tray : public QObject, public TrayControl, public TrayEvents {
    Q_OBJECT
public:
    // The controller may come later (setController); items clicked before do nothing.
    Tray(ShellController* controller, const TrayEnvironment& environment, QObject* parent = nullptr);
    void setController(ShellController* controller) { m_model.setController(controller); }
    ~Tray() override;

    QCoro::Task<> update(const TrayState& state) override;
    void apply(const TrayState& state);

    // The tray listener (the tray manager) hears the icon's and the menu's events; without one
    // the tray handles them itself.
    void addListener(TrayListener* listener) override;
    void removeListener(TrayListener* listener) override;
    void popUpContextMenu() override;
    bool runMenuItem(int id) override { return m_model.click(id); }

    TrayMenuModel& model() { return m_model; }
    QMenu* menu() const { return m_menu.get(); }
    QSystemTrayIcon* icon() const { return m_icon; }

private:
    TrayMenuModel m_model;
    TrayEnvironment m_env;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    QList<TrayListener*> m_listeners;
};

} // namespace orv
