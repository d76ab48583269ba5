#pragma once

// Connects the core and the state containers both ways: the core's events (log lines, finished
// requests, delay results, loaded providers) are stored in the containers, and changes of the
// current profile, the core state and the configuration overrides are pushed to the core
// through the controller. One exists per run; events before it exists or after it is gone are
// not stored by it.

#include "app/ManagerHooks.h"

#include "bridge/ClashMessage.h"
#include "model/Timing.h"

#include <QObject>

#include <optional>

namespace orv {

class ClashCore;
class Selectors;
class StateProviders;

class ClashManager final : public QObject, public AppMessageListener {
    Q_OBJECT
public:
    // The delay of the group refresh that a burst of delay results asks for.
    static constexpr int kUpdateDelayMs = 5000;

    // `timers` paces the refresh after a burst of delay results and outlives the manager.
    ClashManager(Selectors& selectors, ManagerHooks hooks, ClashCore& core, ClashMessage& messages, TimerSource& timers,
                 QObject* parent = nullptr);
    ~ClashManager() override;

    void onLog(const Log& log) override;
    void onRequest(const Connection& connection) override;
    void onDelay(const Delay& delay) override;
    void onLoaded(const QString& providerName) override;
    // The group refresh a burst of delay results asked for still waits.
    bool groupRefreshPending() const;

private:
    void onCurrentProfileIdChanged();
    void onCoreStateChanged();
    void onClashConfigStateChanged();

    Selectors& m_selectors;
    StateProviders& m_providers;
    ManagerHooks m_hooks;
    ClashCore& m_core;
    ClashMessage& m_messages;
    Debouncer m_debouncer;
    std::optional<QString> m_currentProfileId;
};

} // namespace orv
