/*
 * Keeps the backend's registered keys in step with the stored bindings and turns a reported key
 * into a hook call. A changed list or a change of suspension starts updateHotKeys(), which removes
 * the old keys, then registers the new ones under fresh identifiers. onKeyDown() looks the
 * identifier up in the map filled there. Updates can overlap because they are not awaited, so a
 * generation counter lets the latest one win.
 */
#include "app/HotKeyManager.h"

#include "app/HotKeyBackend.h"
#include "app/Providers.h"
#include "model/Detach.h"

#include <QPointer>
#include <QUuid>

#include <vector>

namespace orv {

HotKeyManager::HotKeyManager(StateProviders& providers, ManagerHooks hooks, HotKeyBackend& backend, QObject* parent)
    : QObject(parent), m_providers(providers), m_hooks(std::move(hooks)), m_backend(backend)
{
    connect(&m_providers.hotKeyActions, &Observable::changed, this, &HotKeyManager::onActionsChanged);
    connect(&m_backend, &HotKeyBackend::keyDown, this, &HotKeyManager::onKeyDown);
    onActionsChanged();
}

void HotKeyManager::onActionsChanged()
{
    const QList<HotKeyAction> next = m_providers.hotKeyActions.state();
    if (m_previous && *m_previous == next)
        return;
    // Recorded even while suspended; setSuspended(false) reads the provider's state itself, so
    // changes made meanwhile are picked up then.
    m_previous = next;
    if (!m_suspended)
        detach(updateHotKeys(next));
}

void HotKeyManager::setSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    // An empty list removes every key; the generation makes an earlier registration stop.
    detach(updateHotKeys(suspended ? QList<HotKeyAction>() : m_providers.hotKeyActions.state()));
}

QCoro::Task<> HotKeyManager::updateHotKeys(const QList<HotKeyAction>& actionsRef)
{
    // Copied before the first suspension, since setSuspended() passes a temporary that is gone
    // once its statement ends.
    const QList<HotKeyAction> actions = actionsRef;
    const QPointer<HotKeyManager> self(this);
    // If list A takes 1 and list B takes 2 while A still waits for unregisterAll(), A resumes,
    // finds 1 against 2 and stops.
    const quint64 generation = ++m_generation;
    HotKeyBackend& backend = m_backend;

    QCoro::Task<> unregistering = backend.unregisterAll();
    co_await unregistering;
    // A later list has removed the keys since and registers its own; this one must not add
    // keys of bindings that no longer exist.
    if (!self || generation != m_generation)
        co_return;

    m_registered.clear();
    std::vector<QCoro::Task<bool>> registrations;
    for (const HotKeyAction& binding : actions) {
        if (!binding.key || binding.modifiers.isEmpty())
            continue;
        const HotKeyRegistration registration{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                               std::uint32_t(*binding.key), binding.modifiers.values()};
        // Entered before the backend is asked, so a key reported right after its registration
        // already finds its action.
        m_registered.insert(registration.identifier, binding.action);
        registrations.push_back(backend.registerHotKey(registration));
    }
    // Started together above; a failed one leaves the others registered.
    for (QCoro::Task<bool>& registration : registrations) {
        // An exception from one registration surfaces at its co_await; catching it here lets the
        // loop go on to the remaining ones.
        try {
            co_await registration;
        } catch (...) {
        }
    }
}

void HotKeyManager::onKeyDown(const QString& identifier)
{
    const auto it = m_registered.constFind(identifier);
    if (it != m_registered.constEnd())
        runAction(it.value());
}

void HotKeyManager::runAction(HotAction action)
{
    switch (action) {
    case HotAction::start: detail::callHook(m_hooks.updateStart); break;
    case HotAction::view: detail::callHook(m_hooks.updateVisible); break;
    case HotAction::mode: detail::callHook(m_hooks.updateMode); break;
    case HotAction::proxy: detail::callHook(m_hooks.updateSystemProxy); break;
    case HotAction::tun: detail::callHook(m_hooks.updateTun); break;
    }
}

} // namespace orv
