#pragma once

// Registers the stored hot-key bindings as global hot keys and runs a binding's action when its
// key goes down. Every change of the binding list removes all keys and registers the new list;
// a binding without a key or without modifiers is not registered.

#include "app/ManagerHooks.h"

#include "model/SettingsProps.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <optional>

namespace orv {

class HotKeyBackend;
class StateProviders;

class HotKeyManager final : public QObject {
    Q_OBJECT
public:
    HotKeyManager(StateProviders& providers, ManagerHooks hooks, HotKeyBackend& backend, QObject* parent = nullptr);

    // Runs the controller operation of an action.
    void runAction(HotAction action);

    // Suspended: no key is registered (the bindings are kept); lifting it registers the
    // stored bindings again.
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }

private:
    void onActionsChanged();
    QCoro::Task<> updateHotKeys(const QList<HotKeyAction>& actions);
    void onKeyDown(const QString& identifier);

    StateProviders& m_providers;
    ManagerHooks m_hooks;
    HotKeyBackend& m_backend;
    std::optional<QList<HotKeyAction>> m_previous;
    QHash<QString, HotAction> m_registered; // by identifier
    quint64 m_generation = 0;
    bool m_suspended = false;
};

} // namespace orv
