/*
 * Keeps the client's shared settings and run state, and drives the periodic update loop. initApp()
 * fills the state in a fixed order: package information, stored settings, migration of the legacy
 * record, then the message catalog. handleStart() and handleStop() set the start time, switch the
 * listener and turn the loop on or off. The loop rests on three members: whether it is wanted,
 * whether a pass is running and the id of the waiting timer. Coroutines that use their reference
 * arguments after a suspension copy them first.
 */
#include "app/GlobalState.h"

#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/Other.h"

#include <chrono>

namespace orv {

namespace {
// Every IPv4 address outside this-network, private, loopback, link-local, multicast and
// broadcast ranges, then every IPv6 address outside unique-local, link-local and multicast, as
// the fewest aligned blocks in ascending order.
const char* const kBypassPrivateRoutes[] = {
    "1.0.0.0/8",
    "2.0.0.0/7",
    "4.0.0.0/6",
    "8.0.0.0/7",
    "11.0.0.0/8",
    "12.0.0.0/6",
    "16.0.0.0/4",
    "32.0.0.0/3",
    "64.0.0.0/3",
    "96.0.0.0/4",
    "112.0.0.0/5",
    "120.0.0.0/6",
    "124.0.0.0/7",
    "126.0.0.0/8",
    "128.0.0.0/3",
    "160.0.0.0/5",
    "168.0.0.0/8",
    "169.0.0.0/9",
    "169.128.0.0/10",
    "169.192.0.0/11",
    "169.224.0.0/12",
    "169.240.0.0/13",
    "169.248.0.0/14",
    "169.252.0.0/15",
    "169.255.0.0/16",
    "170.0.0.0/7",
    "172.0.0.0/12",
    "172.32.0.0/11",
    "172.64.0.0/10",
    "172.128.0.0/9",
    "173.0.0.0/8",
    "174.0.0.0/7",
    "176.0.0.0/4",
    "192.0.0.0/9",
    "192.128.0.0/11",
    "192.160.0.0/13",
    "192.169.0.0/16",
    "192.170.0.0/15",
    "192.172.0.0/14",
    "192.176.0.0/12",
    "192.192.0.0/10",
    "193.0.0.0/8",
    "194.0.0.0/7",
    "196.0.0.0/6",
    "200.0.0.0/5",
    "208.0.0.0/4",
    "240.0.0.0/5",
    "248.0.0.0/6",
    "252.0.0.0/7",
    "254.0.0.0/8",
    "255.0.0.0/9",
    "255.128.0.0/10",
    "255.192.0.0/11",
    "255.224.0.0/12",
    "255.240.0.0/13",
    "255.248.0.0/14",
    "255.252.0.0/15",
    "255.254.0.0/16",
    "255.255.0.0/17",
    "255.255.128.0/18",
    "255.255.192.0/19",
    "255.255.224.0/20",
    "255.255.240.0/21",
    "255.255.248.0/22",
    "255.255.252.0/23",
    "255.255.254.0/24",
    "255.255.255.0/25",
    "255.255.255.128/26",
    "255.255.255.192/27",
    "255.255.255.224/28",
    "255.255.255.240/29",
    "255.255.255.248/30",
    "255.255.255.252/31",
    "255.255.255.254/32",
    "::/1",
    "8000::/2",
    "c000::/3",
    "e000::/4",
    "f000::/5",
    "f800::/6",
    "fe00::/9",
    "fec0::/10",
};
} // namespace

GlobalState::GlobalState(QObject* parent)
    : QObject(parent)
{
}

GlobalState::~GlobalState()
{
    stopUpdateTasks(); // the pending timer must not call into a destroyed state
}

GlobalState& GlobalState::instance()
{
    static GlobalState* state = new GlobalState; // lives for the process
    return *state;
}

const QStringList& GlobalState::bypassPrivateRouteAddress()
{
    static const QStringList routes = [] {
        QStringList list;
        for (const char* route : kBypassPrivateRoutes)
            list.append(QString::fromLatin1(route));
        return list;
    }();
    return routes;
}

QDateTime GlobalState::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

QCoro::Task<void> GlobalState::initApp(int version)
{
    // Without a screen service the default QSizeF is an invalid size, and the width passed on is
    // -1.
    const QSizeF screen = m_services.screenSize ? m_services.screenSize() : QSizeF();
    appState = AppState::initial(version, screen.width());
    auto initializing = init();
    co_await initializing;
}

QCoro::Task<void> GlobalState::init()
{
    packageInfo = m_services.packageInfo ? m_services.packageInfo() : PackageInfo {};
    std::optional<Config> stored;
    if (m_services.getConfig) {
        // An exception from the store leaves init() here: `config` keeps its former value, and
        // neither the migration nor the catalog load runs.
        auto loading = m_services.getConfig();
        stored = co_await loading;
    }
    config = stored ? *stored : Config {};
    auto migrating = migrateOldData(config);
    co_await migrating;
    if (m_services.loadCatalog) {
        // The parts are joined with underscores and absent ones skipped: zh, Hans and CN give
        // "zh_Hans_CN", zh and CN give "zh_CN". When the setting yields no parts, the system
        // locale stays.
        const auto parts = Other::getLocaleForString(config.appSetting.locale);
        QLocale locale = QLocale::system();
        if (parts) {
            QString name = parts->languageCode;
            if (parts->scriptCode)
                name += u'_' + *parts->scriptCode;
            if (parts->countryCode)
                name += u'_' + *parts->countryCode;
            locale = QLocale(name);
        }
        auto loadingCatalog = m_services.loadCatalog(locale);
        co_await loadingCatalog;
    }
}

QCoro::Task<void> GlobalState::migrateOldData(const Config& base)
{
    const std::optional<ClashConfig> legacy = m_services.getClashConfig ? m_services.getClashConfig() : std::nullopt;
    if (legacy) {
        // init() passes `config` itself as `base`, so the change is made on a copy and assigned
        // back as a whole. Only the patch configuration is replaced; the other settings stay.
        Config next = base;
        next.patchClashConfig = *legacy;
        config = next;
        // With the legacy key cleared, the next launch finds nothing to migrate and does not
        // overwrite later edits.
        if (m_services.clearClashConfig)
            m_services.clearClashConfig();
        if (m_services.saveConfig)
            detach(m_services.saveConfig(next)); // not waited for
    }
    co_return;
}

QCoro::Task<void> GlobalState::handleStart(const std::optional<QList<UpdateTask>>& tasksArgument)
{
    const std::optional<QList<UpdateTask>> tasks = tasksArgument;
    // A start while already started keeps the first start time.
    if (!startTime)
        startTime = now();
    if (m_services.startListener) {
        QCoro::Task<bool> listening = m_services.startListener();
        co_await listening;
    }
    // Unless the loop is already active, this waits for the whole first pass, so the caller
    // resumes after every task has had its turn or one has failed.
    QCoro::Task<> starting = startUpdateTasks(tasks);
    co_await starting;
}

QCoro::Task<void> GlobalState::handleStop()
{
    // Cleared before the wait, so isStart() is false while the listener is still stopping. The
    // update loop goes on until that wait is over.
    startTime.reset();
    if (m_services.stopListener) {
        auto stopping = m_services.stopListener();
        co_await stopping;
    }
    stopUpdateTasks();
}

bool GlobalState::isStart() const
{
    // A start time still ahead of the clock counts as not started.
    return startTime && *startTime <= now();
}

QCoro::Task<void> GlobalState::startUpdateTasks(const std::optional<QList<UpdateTask>>& tasks)
{
    // A start while a pass runs or a timer waits leaves the loop and its tasks as they are,
    // but still counts: a stop followed by a start during one pass keeps the loop alive.
    m_loopWanted = true;
    // New tasks are taken over only when the loop is idle. A call without tasks keeps the current
    // list, which is how the timer starts each further pass.
    if (!m_updateTimer && !m_passRunning) {
        if (tasks)
            m_updateTasks = *tasks;
        auto updating = executorUpdateTask();
        co_await updating;
        armNextPass();
    }
}

void GlobalState::armNextPass()
{
    // A stop during a pass cannot cancel a timer that does not exist yet; this check is what ends
    // the loop in that case.
    if (!m_loopWanted || m_updateTimer)
        return;
    if (!m_services.timers)
        qFatal("The global state runs its update loop without a timer source");
    m_updateTimer = m_services.timers->start(std::chrono::seconds(1), [this] {
        // The id must be cleared first: startUpdateTasks() does nothing while it is set, and the
        // loop would end here. As the wait begins after a pass, a pass of 300 ms puts starts about
        // 1.3 seconds apart.
        m_updateTimer.reset();
        detach(startUpdateTasks());
    });
}

QCoro::Task<void> GlobalState::executorUpdateTask()
{
    m_passRunning = true;
    // Iterating over a copy keeps each closure, and the captures a suspended task still reads,
    // alive whatever happens to the member list.
    const QList<UpdateTask> tasks = m_updateTasks;
    std::exception_ptr failure;
    try {
        for (const auto& task : tasks)
            if (task) {
                auto running = task();
                co_await running;
            }
    } catch (...) {
        // If the second of three tasks throws, the third is skipped until the next pass. The error
        // is held so that the running flag is cleared on this path too; left set, it would block
        // every later pass.
        failure = std::current_exception();
    }
    m_passRunning = false;
    if (failure)
        commonPrint().log(QStringLiteral("update task failed: ") + errorText(failure));
    m_updateTimer.reset();
}

void GlobalState::stopUpdateTasks()
{
    // A running pass is not interrupted: it finishes its tasks and then arms no timer.
    m_loopWanted = false;
    if (m_updateTimer) {
        // Ids belong to the source that issued them, so the timer source must not be exchanged
        // while a timer waits.
        m_services.timers->cancel(*m_updateTimer);
        m_updateTimer.reset();
    }
}

UpdateConfigParams GlobalState::getUpdateConfigParams(std::optional<bool> isPatch) const
{
    UpdateConfigParams out;
    out.profileId = config.currentProfileId.value_or(QString());
    // A copy, so the routes and user agent filled in below do not reach the stored settings. In
    // route modes other than bypassPrivate the TUN routes stay as configured.
    out.config = config.patchClashConfig;
    if (config.networkProps.routeMode == RouteMode::bypassPrivate)
        out.config.tun.routeAddress = bypassPrivateRouteAddress();
    out.config.globalUa = ua();
    out.params.isPatch = isPatch.value_or(false);
    if (const auto profile = config.currentProfile())
        out.params.selectedMap = profile->selectedMap;
    out.params.overrideDns = config.overrideDns;
    out.params.testUrl = config.appSetting.testUrl;
    return out;
}

CoreState GlobalState::getCoreState() const
{
    CoreState out;
    out.vpnProps = config.vpnProps;
    out.onlyStatisticsProxy = config.appSetting.onlyStatisticsProxy;
    // The id stands in only for an absent label; with no current profile the name keeps its
    // default.
    if (const auto profile = config.currentProfile())
        out.currentProfileName = profile->label.value_or(profile->id);
    out.bypassDomain = config.networkProps.bypassDomain;
    return out;
}

QString GlobalState::ua() const
{
    if (config.patchClashConfig.globalUa)
        return *config.patchClashConfig.globalUa;
    return m_services.userAgent ? m_services.userAgent(packageInfo) : QString();
}

void GlobalState::showNotifier(const QString& text)
{
    if (!text.isEmpty() && m_interaction)
        m_interaction->showNotice(text);
}

QCoro::Task<std::optional<bool>> GlobalState::showMessage(
    const QString& titleArgument, const QString& messageArgument, const std::optional<QString>& confirmTextArgument)
{
    // reportFailure() passes temporaries and does not wait, so the texts are copied before the
    // first suspension.
    const QString title = titleArgument;
    const QString message = messageArgument;
    const std::optional<QString> confirmText = confirmTextArgument;
    // Stays none without an interaction, which callers cannot tell from a dismissed dialog.
    std::optional<bool> answer;
    if (m_interaction) {
        QCoro::Task<std::optional<bool>> asking = m_interaction->showMessage(title, message, confirmText);
        answer = co_await asking;
    }
    co_return answer;
}

// Not a coroutine: the interaction takes the texts at once; without one, none is the answer.
QCoro::Task<std::optional<bool>> GlobalState::showRichMessage(
    const QString& title, const QString& html, const std::optional<QString>& confirmText)
{
    if (m_interaction)
        return m_interaction->showRichMessage(title, html, confirmText);
    return showMessage(title, html, confirmText);
}

QCoro::Task<void> GlobalState::openUrl(const QString& urlArgument)
{
    const QString url = urlArgument;
    if (m_interaction) {
        QCoro::Task<std::optional<bool>> asking
            = showMessage(m_interaction->catalogText(QStringLiteral("externalLink")), url,
                m_interaction->catalogText(QStringLiteral("go")));
        const auto answer = co_await asking;
        // Cancelled and dismissed both compare unequal to true. The interaction is tested again
        // because it may have been unset while the dialog was open.
        if (answer == true && m_interaction)
            m_interaction->launchUrl(url);
    }
}

QString GlobalState::errorText(const std::exception_ptr& error)
{
    // Rethrowing lets the catch clauses sort the error by type, so a thrown QString is shown as it
    // is. The pointer must not be null, as std::rethrow_exception requires.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void GlobalState::reportFailure(const std::exception_ptr& error, const std::optional<QString>& title, bool silence)
{
    const QString text = errorText(error);
    // Silent failures become a notice, others a dialog; without an interaction neither appears.
    // safeRun() comes here after its try block, with the exception already captured.
    if (silence) {
        showNotifier(text);
    } else if (m_interaction) {
        // Not waited for: the caller goes on while the dialog is open.
        detach(showMessage(title.value_or(m_interaction->catalogText(QStringLiteral("tip"))), text));
    }
}

} // namespace orv
