/*
 * Builds the tray menu from a TrayState and routes clicks back to the controller. Tray::apply asks
 * TrayMenuModel for a new item list and mirrors it as QActions that carry only the item's id. A
 * click goes to the registered listeners, or straight to the model's click() when there are none;
 * listeners can run the item later through runMenuItem. Icon clicks follow the same rule, with
 * showing the window as the fallback for a left click.
 */
#include "shell/Tray.h"

#include "model/Detach.h"
#include "shell/ShellController.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

namespace orv {

using namespace Qt::StringLiterals;

// The controller may be null. The item actions capture the model and test its controller at click
// time, so one set later also serves a menu that is already built.
TrayMenuModel::TrayMenuModel(ShellController* controller, TrayEnvironment environment)
    : m_controller(controller), m_env(std::move(environment))
{
}

QString TrayMenuModel::environmentLine(int port)
{
    return u"export all_proxy="_s + u"http://127.0.0.1:"_s + QString::number(port);
}

const QList<TrayItem>& TrayMenuModel::build(const TrayState& state)
{
    // Read once per build: a menu built while signed out stays gated until the next build. A
    // missing callback counts as signed out.
    const bool signedIn = m_env.isSignedIn && m_env.isSignedIn();
    // Without a catalog callback the key itself becomes the label.
    auto text = [this](const QString& key) { return m_env.text ? m_env.text(key) : key; };
    auto show = [this] {
        if (m_env.showWindow)
            m_env.showWindow();
    };
    // An item that needs an account: disabled while signed out, and then it only shows the window.
    auto gated = [signedIn, show](std::function<void()> action) -> std::function<void()> {
        if (signedIn)
            return action;
        return show;
    };
    auto separator = [this] { return TrayItem{nextId(), TrayItem::Kind::separator, {}, false, true, {}}; };

    QList<TrayItem> items;
    // Ids keep counting across builds. A first build while stopped numbers its nine items 1 to 9,
    // separators included, and the next build starts at 10, so a late click with id 2 finds
    // nothing.
    items.append(TrayItem{nextId(), TrayItem::Kind::plain, text(u"show"_s), false, true, show});
    // The label names what a click will do, while the check mark shows the present state: a
    // running core reads "stop" and is checked.
    items.append(TrayItem{nextId(), TrayItem::Kind::checkbox, text(state.isStart ? u"stop"_s : u"start"_s), state.isStart,
                  signedIn, gated([this] { if (m_controller) m_controller->updateStart(); })});
    items.append(separator());
    // The outbound modes the tray offers: rule and global (direct is left out).
    for (const Mode mode : {Mode::rule, Mode::global}) {
        const QString key = mode == Mode::rule ? u"rule"_s : u"global"_s;
        items.append(TrayItem{nextId(), TrayItem::Kind::checkbox, text(key), state.mode == mode, signedIn,
                      gated([this, mode] { if (m_controller) m_controller->changeMode(mode); })});
    }
    if (state.isStart) {
        items.append(TrayItem{nextId(), TrayItem::Kind::checkbox, text(u"tun"_s), state.tunEnable, signedIn,
                      gated([this] { if (m_controller) m_controller->updateTun(); })});
        items.append(TrayItem{nextId(), TrayItem::Kind::checkbox, text(u"systemProxy"_s), state.systemProxy, signedIn,
                      gated([this] { if (m_controller) m_controller->updateSystemProxy(); })});
        items.append(separator());
    }
    items.append(TrayItem{nextId(), TrayItem::Kind::checkbox, text(u"autoLaunch"_s), state.autoLaunch, true,
                  gated([this] { if (m_controller) m_controller->updateAutoLaunch(); })});
    // The port is copied into the action, so the copied line matches the state this menu was built
    // from.
    const int port = state.port;
    items.append(TrayItem{nextId(), TrayItem::Kind::plain, text(u"copyEnvVar"_s), false, true, gated([this, port] {
                      if (m_env.copyText)
                          m_env.copyText(environmentLine(port));
                  })});
    items.append(separator());
    // Exit is not gated, so it works while signed out too.
    items.append(TrayItem{nextId(), TrayItem::Kind::plain, text(u"exit"_s), false, true, [this] {
                      if (m_controller)
                          detach(m_controller->handleExit());
                  }});
    // The returned reference points at the member list, so the next build replaces what a caller
    // is still reading.
    m_items = std::move(items);
    return m_items;
}

bool TrayMenuModel::click(int id)
{
    for (const TrayItem& item : std::as_const(m_items)) {
        if (item.id != id || item.kind == TrayItem::Kind::separator)
            continue;
        // A copy: the action may rebuild the menu.
        const std::function<void()> action = item.onClick;
        if (action)
            action();
        // Runs after the action for every item found, even one whose action is empty.
        if (m_env.wakeRendering)
            m_env.wakeRendering();
        // Leave at once: if the action rebuilt the menu, the item and the list being walked have
        // been replaced.
        return true;
    }
    return false;
}

namespace {
// A plain light mark on transparent ground; the panel tints or shows it as it is.
QIcon trayIcon()
{
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4));
    // Ring and dot share the centre (18, 18). The 4-pixel pen reaches 2 pixels beyond the 5 to 31
    // box, so the ring covers 3 to 33 and stays inside the 36-pixel pixmap.
    painter.drawEllipse(QRectF(5, 5, 26, 26));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(13, 13, 10, 10));
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}
} // namespace

// The menu is held by a unique_ptr because a QMenu only accepts a widget as parent and the tray is
// a plain QObject. The icon stays hidden until the first apply().
Tray::Tray(ShellController* controller, const TrayEnvironment& environment, QObject* parent)
    : QObject(parent), m_model(controller, environment), m_env(environment), m_menu(std::make_unique<QMenu>())
{
    m_icon = new QSystemTrayIcon(this);
    m_icon->setIcon(trayIcon());
    m_icon->setToolTip(u"Tarnvik"_s);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click brings the window; the right button opens the menu (the icon does that).
        if (reason == QSystemTrayIcon::Trigger) {
            if (!m_listeners.isEmpty()) {
                // Walks a copy, so a listener may add or remove listeners from its callback
                // without disturbing the loop.
                for (TrayListener* l : QList<TrayListener*>(m_listeners))
                    l->onTrayIconMouseDown();
            } else if (m_env.showWindow) {
                m_env.showWindow();
            }
        } else if (reason == QSystemTrayIcon::Context) {
            for (TrayListener* l : QList<TrayListener*>(m_listeners))
                l->onTrayIconRightMouseDown();
        }
    });
}

Tray::~Tray()
{
    // The menu is a member and dies before the icon, a child object deleted by the QObject base,
    // so the icon must let go of it first.
    m_icon->setContextMenu(nullptr);
}

void Tray::addListener(TrayListener* listener)
{
    // Null and repeated listeners are ignored, so each one hears an event once.
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void Tray::removeListener(TrayListener* listener)
{
    m_listeners.removeAll(listener);
}

void Tray::popUpContextMenu()
{
    // The icon opens its own menu on a right click; asked directly, it opens at the pointer.
    m_menu->popup(QCursor::pos());
}

namespace {
QCoro::Task<> finished()
{
    co_return;
}
} // namespace

// Not a coroutine itself: the state is applied before returning.
QCoro::Task<> Tray::update(const TrayState& state)
{
    apply(state);
    return finished();
}

void Tray::apply(const TrayState& state)
{
    // The old actions go later: a click's own action may be what rebuilds the menu.
    for (QAction* old : m_menu->actions()) {
        // Removing takes the action out of the menu now; deleting it waits for the event loop, so
        // a handler still running on it keeps a live sender.
        m_menu->removeAction(old);
        old->deleteLater();
    }
    for (const TrayItem& item : m_model.build(state)) {
        if (item.kind == TrayItem::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        auto* action = new QAction(item.label, m_menu.get());
        m_menu->addAction(action);
        action->setCheckable(item.kind == TrayItem::Kind::checkbox);
        action->setChecked(item.checked);
        action->setEnabled(item.enabled);
        const int id = item.id;
        const bool checked = item.checked;
        const QPointer<QAction> guard(action);
        // Qt has already flipped a checkable action when triggered arrives: an unchecked item is
        // checked by then and is set back here. setChecked emits toggled, not triggered, so this
        // handler is not entered again.
        connect(action, &QAction::triggered, this, [this, id, checked, guard] {
            // The check mark follows the state that comes back, never the click itself.
            if (guard)
                guard->setChecked(checked);
            if (m_listeners.isEmpty()) {
                (void)m_model.click(id);
                return;
            }
            for (TrayListener* l : QList<TrayListener*>(m_listeners))
                l->onTrayMenuItemClick(id);
        });
    }
    // Tested on every update, so a tray that appears after start-up gets the icon with the next
    // state.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

} // namespace orv
