#pragma once

// The one process-wide holder of what the whole client shares: the settings record, the live
// application state, the package information, the proxy's start time and the one-second update
// loop. It also builds the two records pushed to the core and offers the guarded-run helper.
//
// Everything it needs from the platform layers (preference store, core facade, catalog, dialogs
// and notices) comes in through GlobalStateServices and Interaction, filled by the shell at
// wiring time, so the state can be driven without a window or a core.

#include "model/AppState.h"
#include "model/Config.h"
#include "model/CoreMessages.h"
#include "model/TimerSource.h"

#include <QCoroTask>

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace orv {

struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;

    bool operator==(const PackageInfo&) const = default;
};

// The platform facilities the global state calls. Unset members behave as "nothing there".
struct GlobalStateServices {
    std::function<PackageInfo()> packageInfo;
    // The stored settings record, none when the store has none; throws when it cannot be read.
    std::function<QCoro::Task<std::optional<Config>>()> getConfig;
    std::function<std::optional<ClashConfig>()> getClashConfig; // the legacy key
    std::function<void()> clearClashConfig;
    std::function<QCoro::Task<bool>(Config)> saveConfig;
    std::function<QCoro::Task<void>(QLocale)> loadCatalog;
    std::function<QString(const PackageInfo&)> userAgent;
    std::function<QCoro::Task<bool>()> startListener;
    std::function<QCoro::Task<bool>()> stopListener;
    std::function<QSizeF()> screenSize;
    std::function<QDateTime()> now;
    // The update loop's pace; required once the loop runs.
    TimerSource* timers = nullptr;
};

// Dialogs, notices and the URL launcher: provided by the interface kit; tests record calls.
class Interaction {
public:
    virtual ~Interaction() = default;
    // A confirm dialog: true for confirm, false for cancel, none when dismissed.
    virtual QCoro::Task<std::optional<bool>> showMessage(
        const QString& title, const QString& message, const std::optional<QString>& confirmText)
        = 0;
    // The same with a message in rich text; the caller has escaped every outside value in it.
    virtual QCoro::Task<std::optional<bool>> showRichMessage(
        const QString& title, const QString& html, const std::optional<QString>& confirmText)
    {
        return showMessage(title, html, confirmText);
    }
    // A notice; does nothing while the interface does not exist.
    virtual void showNotice(const QString& text) = 0;
    virtual void launchUrl(const QString& url) = 0;
    // A message of the catalog by key ("tip", "externalLink", "go").
    virtual QString catalogText(const QString& key) = 0;
};

namespace detail {
template <class R> struct TaskValue {
    using type = R;
    static constexpr bool isTask = false;
};
template <class T> struct TaskValue<QCoro::Task<T>> {
    using type = T;
    static constexpr bool isTask = true;
};
} // namespace detail

// What safeRun gives for an operation: its value or none, or for operations without a value
// whether it succeeded.
template <class F>
using SafeRunResult = std::conditional_t<std::is_void_v<typename detail::TaskValue<std::invoke_result_t<F>>::type>,
    bool, std::optional<typename detail::TaskValue<std::invoke_result_t<F>>::type>>;

class GlobalState : public QObject {
    Q_OBJECT
public:
    using UpdateTask = std::function<QCoro::Task<void>()>;

    explicit GlobalState(QObject* parent = nullptr);
    ~GlobalState() override;

    // The module-level instance, created on first use.
    static GlobalState& instance();

    void setServices(GlobalStateServices services) { m_services = std::move(services); }
    void setInteraction(Interaction* interaction) { m_interaction = interaction; }
    Interaction* interaction() const { return m_interaction; }

    bool isService = false;
    Config config;
    AppState appState;
    PackageInfo packageInfo;
    std::optional<QDateTime> startTime;

    QCoro::Task<void> initApp(int version);
    QCoro::Task<void> init();
    QCoro::Task<void> migrateOldData(const Config& config);

    QCoro::Task<void> handleStart(const std::optional<QList<UpdateTask>>& tasks = std::nullopt);
    QCoro::Task<void> handleStop();
    bool isStart() const;

    // The update loop: one pass of every task in order, the next armed one second after a pass
    // ended. A failing task ends its pass, is logged, and the loop carries on.
    QCoro::Task<void> startUpdateTasks(const std::optional<QList<UpdateTask>>& tasks = std::nullopt);
    QCoro::Task<void> executorUpdateTask();
    void stopUpdateTasks();
    bool updateTimerPending() const { return m_updateTimer.has_value(); }

    // The public address blocks routed through the TUN when private networks bypass it.
    static const QStringList& bypassPrivateRouteAddress();

    UpdateConfigParams getUpdateConfigParams(std::optional<bool> isPatch = std::nullopt) const;
    CoreState getCoreState() const;
    QString ua() const;

    void showNotifier(const QString& text);
    QCoro::Task<std::optional<bool>> showMessage(
        const QString& title, const QString& message, const std::optional<QString>& confirmText = std::nullopt);
    QCoro::Task<std::optional<bool>> showRichMessage(
        const QString& title, const QString& html, const std::optional<QString>& confirmText = std::nullopt);
    QCoro::Task<void> openUrl(const QString& url);

    // Runs an operation and keeps its failure from going further: the error's text is shown as a
    // notice (silence) or in a dialog titled with `title` or the catalog's "tip". Gives none on
    // failure (false for operations without a result).
    template <class F>
    auto safeRun(const F& operation, const std::optional<QString>& title = std::nullopt, bool silence = true)
        -> QCoro::Task<SafeRunResult<F>>;

    // The text shown for a failure.
    static QString errorText(const std::exception_ptr& error);
    void reportFailure(const std::exception_ptr& error, const std::optional<QString>& title, bool silence);

private:
    QDateTime now() const;
    void armNextPass();

    GlobalStateServices m_services;
    Interaction* m_interaction = nullptr;
    std::optional<TimerSource::Id> m_updateTimer;
    QList<UpdateTask> m_updateTasks;
    bool m_passRunning = false;
    bool m_loopWanted = false;
};

inline GlobalState& globalState()
{
    return GlobalState::instance();
}

template <class F>
auto GlobalState::safeRun(const F& operationArgument, const std::optional<QString>& titleArgument, bool silence)
    -> QCoro::Task<SafeRunResult<F>>
{
    F operation = operationArgument; // not const: a task-making lambda may be mutable
    const std::optional<QString> title = titleArgument;
    using Traits = detail::TaskValue<std::invoke_result_t<F>>;
    using T = typename Traits::type;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            if constexpr (Traits::isTask) {
                auto running = operation();
                co_await running;
            } else {
                operation();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            reportFailure(failure, title, silence);
        co_return !failure;
    } else {
        std::optional<T> result;
        try {
            if constexpr (Traits::isTask) {
                auto running = operation();
                result = co_await running;
            } else {
                result = operation();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            reportFailure(failure, title, silence);
        co_return result;
    }
}

} // namespace orv
