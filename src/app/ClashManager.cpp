/*
 * Moves events from the core into the state containers, and state changes out to hooks or back to
 * the core. Log lines and requests are stored at once, while delay results and loaded providers
 * lead to the group refresh hook, the former through a debounce. In the other direction, observers
 * connected in the constructor call a hook or send the core state in a detached coroutine. Such a
 * coroutine can outlive the handler that started it, so it works on its own copies of the
 * arguments.
 */
#include "app/ClashManager.h"

#include "app/Providers.h"
#include "app/Selectors.h"

#include "bridge/ClashCore.h"
#include "model/Connection.h"
#include "model/Detach.h"
#include "model/Log.h"
#include "model/Timing.h"

#include <QPointer>

namespace orv {

namespace {

QCoro::Task<> pushCoreState(ClashCore& core, const CoreState& stateRef)
{
    // A QCoro task runs at once up to its first suspension, so this copy is taken while the
    // caller's argument still exists; after the await the reference may be dead.
    const CoreState state = stateRef;
    try {
        QCoro::Task<bool> pushing = core.setState(state);
        co_await pushing;
    } catch (...) {
        // ends the handler without effect
    }
}

QCoro::Task<> refreshProvider(const QPointer<ClashManager>& selfRef, ClashCore& core, StateProviders& providers,
                              const std::function<void()>& hookRef, const QString& nameRef)
{
    const QPointer<ClashManager> self = selfRef;
    const std::function<void()> updateGroupsDebounce = hookRef;
    const QString name = nameRef;
    std::optional<ExternalProvider> provider;
    try {
        QCoro::Task<std::optional<ExternalProvider>> fetching = core.getExternalProvider(name);
        provider = co_await fetching;
    } catch (...) {
        co_return; // ends the handler without effect
    }
    // The manager may have been destroyed during the wait. `providers` is a plain reference, so it
    // must not be touched before this check.
    if (!self)
        co_return;
    providers.providers.setProvider(provider);
    if (updateGroupsDebounce)
        updateGroupsDebounce();
}

} // namespace

ClashManager::ClashManager(Selectors& selectors, ManagerHooks hooks, ClashCore& core, ClashMessage& messages,
                           TimerSource& timers, QObject* parent)
    : QObject(parent)
    , m_selectors(selectors)
    , m_providers(selectors.providers)
    , m_hooks(std::move(hooks))
    , m_core(core)
    , m_messages(messages)
    , m_debouncer(timers)
{
    m_messages.addListener(this);

    // None of the subscriptions fires for the value present now.
    m_currentProfileId = m_providers.currentProfileId.state();
    connect(&m_providers.currentProfileId, &Observable::changed, this, &ClashManager::onCurrentProfileIdChanged);
    (void)m_selectors.coreState.value();
    connect(&m_selectors.coreState, &Observable::changed, this, &ClashManager::onCoreStateChanged);
    (void)m_selectors.clashConfigState.value();
    connect(&m_selectors.clashConfigState, &Observable::changed, this, &ClashManager::onClashConfigStateChanged);
}

ClashManager::~ClashManager()
{
    // Undoes the registration made in the constructor, so that no message is delivered to a
    // destroyed listener.
    m_messages.removeListener(this);
}

void ClashManager::onCurrentProfileIdChanged()
{
    const std::optional<QString> next = m_providers.currentProfileId.state();
    // A notification that leaves the id equal is dropped: "a" to "a" stops here, "a" to none goes
    // on. The new id is stored before the hook runs, so a nested notification for it ends here
    // too.
    if (next == m_currentProfileId)
        return;
    m_currentProfileId = next;
    detail::callHook(m_hooks.handleChangeProfile);
}

void ClashManager::onCoreStateChanged()
{
    detach(pushCoreState(m_core, m_selectors.coreState.value()));
}

void ClashManager::onClashConfigStateChanged()
{
    detail::callHook(m_hooks.updateClashConfigDebounce);
}

void ClashManager::onLog(const Log& log)
{
    m_providers.logs.addLog(log);
    if (log.logLevel == LogLevel::error && log.payload && !log.payload->isEmpty())
        m_providers.global.showNotifier(*log.payload);
}

void ClashManager::onRequest(const Connection& connection)
{
    m_providers.requests.addRequest(connection);
}

bool ClashManager::groupRefreshPending() const
{
    return m_debouncer.isPending(enumText(DebounceTag::updateDelay));
}

void ClashManager::onDelay(const Delay& delay)
{
    detail::callHook(m_hooks.setDelay, delay);
    // A group test sends a burst of results: refresh once, after the last of them.
    QPointer<ClashManager> self(this);
    // Results at 0, 2 and 4 seconds give one refresh, about 9 seconds after the first.
    // groupRefreshPending() looks up this same tag, so the two must change together.
    m_debouncer.call(
        DebounceTag::updateDelay,
        [self] {
            if (self)
                detail::callHook(self->m_hooks.updateGroupsDebounce);
        },
        Millis(kUpdateDelayMs));
}

void ClashManager::onLoaded(const QString& providerName)
{
    detach(
        refreshProvider(QPointer<ClashManager>(this), m_core, m_providers, m_hooks.updateGroupsDebounce, providerName));
}

} // namespace orv
