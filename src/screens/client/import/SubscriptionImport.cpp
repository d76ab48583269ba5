/*
 * Runs the subscription import as a chain of coroutine attempts on the event loop. start() queues
 * the first attempt, and each attempt fetches the account, then either clears the URL profiles or
 * downloads a replacement and swaps it in. A failed step may arm one timer, which starts the next
 * attempt with a count one higher. The attempts, the timer and dispose() share m_active, which is
 * checked after each wait in an attempt, so a result arriving after disposal changes nothing more
 * here. Plan status goes to the process-wide provider, whose change signal is forwarded to this
 * object's own properties.
 */
#include "screens/client/import/SubscriptionImport.h"

#include "app/PageContext.h"
#include "widgets/EngineContext.h"

#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "model/ProfileExtension.h"
#include "screens/client/import/ImportPorts.h"
#include "screens/client/import/SubscriptionStatus.h"
#include "services/ApiService.h"
#include "services/PanelState.h"
#include "services/ScreenSupport.h"

#include <QPointer>
#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// One deletion; its failure is logged and goes no further.
QCoro::Task<> deleteOne(ImportPorts& ports, const QString& idArgument)
{
    // Copied into the coroutine frame, because the caller's string may be gone by the time the
    // deletion resumes and the failure text needs it.
    const QString id = idArgument;
    try {
        auto deletion = ports.deleteProfile(id);
        co_await deletion;
    } catch (...) {
        commonPrint().log(
            lcProfiles(), u"删除配置文件失败: "_s + id + u", 错误: "_s + panel::failureText(std::current_exception()));
    }
}

} // namespace

SubscriptionImport::SubscriptionImport(QObject* parent) : QObject(parent)
{
    // The home shows its overlay from the start.
    m_loading = true;
    connect(&subscriptionStatusProvider(), &Observable::changed, this, &SubscriptionImport::statusChanged);
}

SubscriptionImport::~SubscriptionImport()
{
    dispose();
}

void SubscriptionImport::classBegin()
{
    setContext(engine::contextOf<PageContext>(*this));
}

void SubscriptionImport::setContext(const PageContext& context)
{
    // Stays empty when the context has no clock, so nowSeconds() can tell that it is absent.
    // Dividing as double keeps the fraction: 1500 ms becomes 1.5 s.
    std::function<double()> nowSeconds;
    if (const auto& nowMs = context.nowMs)
        nowSeconds = [nowMs] { return double(nowMs()) / 1000.0; };
    m_deps = SubscriptionImportDeps{.api = context.api,
                                    .subscribeInfo = context.subscribeInfo,
                                    .ports = context.subscriptionImport,
                                    .profileServices = context.profileServices,
                                    .timers = context.timers,
                                    .nowSeconds = std::move(nowSeconds)};
}

// This and the accessors below check a dependency when it is used, not when it is handed over, so
// setContext() accepts a context with gaps.
ApiService& SubscriptionImport::api() const
{
    return engine::required(m_deps.api, *this, "panel client");
}

SubscribeInfoNotifier& SubscriptionImport::subscribeInfo() const
{
    return engine::required(m_deps.subscribeInfo, *this, "subscription holder");
}

ImportPorts& SubscriptionImport::ports() const
{
    return engine::required(m_deps.ports, *this, "import ports");
}

const ProfileServices& SubscriptionImport::profileServices() const
{
    return engine::required(m_deps.profileServices, *this, "profile services");
}

TimerSource& SubscriptionImport::timers() const
{
    return engine::required(m_deps.timers, *this, "timer source");
}

double SubscriptionImport::nowSeconds() const
{
    if (!m_deps.nowSeconds)
        engine::missing(*this, "clock");
    return m_deps.nowSeconds();
}

bool SubscriptionImport::statusValid() const
{
    return subscriptionStatusProvider().state().isValid;
}

QString SubscriptionImport::statusMessage() const
{
    return subscriptionStatusProvider().state().message.value_or(QString());
}

void SubscriptionImport::start()
{
    if (!m_deps.ports)
        return; // a home screen without profile operations (a shell of its own in a test) imports nothing
    QPointer<SubscriptionImport> self(this);
    // The importer may be disposed between this call and the next turn of the event loop, hence
    // the second look at m_active.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_active)
            detach(self->importConfig(0), u"订阅导入异常: "_s);
    });
}

// May be called repeatedly, and the destructor calls it again. Nothing sets m_active back to true,
// so a disposed importer stays inert. The timer source is touched only if a retry is pending, so
// an importer that never scheduled one can be destroyed without it.
void SubscriptionImport::dispose()
{
    m_active = false;
    if (m_retryTimer) {
        timers().cancel(*m_retryTimer);
        m_retryTimer.reset();
    }
}

void SubscriptionImport::setLoading(bool value)
{
    if (!m_active || m_loading == value)
        return;
    m_loading = value;
    emit loadingChanged();
}

void SubscriptionImport::scheduleRetry(int retryCount, Millis delay)
{
    // At most one retry is pending: a new one replaces the old.
    if (m_retryTimer)
        timers().cancel(*m_retryTimer);
    QPointer<SubscriptionImport> self(this);
    m_retryTimer = timers().start(delay, [self, retryCount] {
        if (!self || !self->m_active)
            return;
        // Cleared before the attempt starts, so retryPending() is false while it runs and a later
        // dispose() does not cancel a timer that has already fired.
        self->m_retryTimer.reset();
        detach(self->importConfig(retryCount + 1), u"订阅导入异常: "_s);
    });
    setLoading(false);
}

// Deletes the given profiles and finishes when all deletions have. deleteOne() swallows failures,
// so one bad profile does not keep the others from being removed. After the first wait only locals
// and the ports are used, so the ports must outlive the deletions even if the importer does not.
QCoro::Task<> SubscriptionImport::removeProfiles(const QStringList& idsArgument)
{
    const QStringList ids = idsArgument;
    if (ids.isEmpty())
        co_return;
    ImportPorts& target = ports();
    // All at once, then joined.
    std::vector<QCoro::Task<>> deletions;
    for (const auto& id : ids)
        deletions.push_back(deleteOne(target, id));
    for (auto& deletion : deletions)
        co_await deletion;
}

void SubscriptionImport::showDashboard()
{
    ImportPorts& target = ports();
    const auto items = target.navigationItems();
    // toPage() takes a position in this same list, not a label value. Without a dashboard entry
    // the page stays where it is.
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].label == PageLabel::dashboard) {
            target.toPage(i);
            return;
        }
    }
}

QCoro::Task<> SubscriptionImport::importConfig(int retryCount)
{
    const int n = retryCount;
    if (!m_active)
        co_return;
    QPointer<SubscriptionImport> self(this);
    // The order matters: self is tested first, so m_active is not read from a destroyed object.
    auto mounted = [&] { return self && m_active; };
    setLoading(true);

    Stage stage = Stage::other;
    std::exception_ptr failure;
    try {
        ImportPorts& target = ports();
        // The ids are gathered before anything is added, so the later removal of urlIds cannot hit
        // the new profile. Profiles without a URL stay out of urlIds and are never deleted here.
        const QList<Profile> stored = target.profiles();
        const std::optional<QString> currentId = target.currentProfileId();
        QStringList urlIds, allIds;
        for (const auto& profile : stored) {
            allIds.append(profile.id);
            if (!profile.url.isEmpty())
                urlIds.append(profile.id);
        }

        stage = Stage::fetch;
        ApiService& client = api();
        auto fetch = client.fetchSubscribeInfo();
        const SubscribeResponse response = co_await fetch;
        if (!mounted())
            co_return;
        subscribeInfo().setState(response.data);
        const SubscribeInfo& info = response.data;

        const bool hasPlan = info.plan.id != 0;
        // A missing or zero expired_at counts as no expiry, and the clock is not asked then. With
        // expired_at 1000, the plan is still good at 1000.0 s and expired at 1000.5 s.
        const bool expired = info.expired_at && *info.expired_at != 0 && double(*info.expired_at) < nowSeconds();
        if (!hasPlan || expired) {
            // Nothing usable to import: the subscription's profiles go.
            auto removal = removeProfiles(urlIds);
            co_await removal;
            if (!mounted())
                co_return;
            showDashboard();
            const AppLocalizations& l = appLocalizations();
            // When the plan is both absent and expired, the expiry message wins.
            subscriptionStatusProvider().setState(
                SubscriptionStatus{false, expired ? l.planExpired() : l.noPlan()});
            setLoading(false);
            co_return;
        }
        // Set before the download, so a failure from here on leaves the plan marked valid.
        subscriptionStatusProvider().setState(SubscriptionStatus{true, std::nullopt});

        const QString url = info.subscribe_url.value_or(QString());
        if (url.isEmpty()) {
            // Waits 1, 2 and 3 s after attempts 0, 1 and 2; attempt 3 schedules nothing.
            if (n < kMaxRetries)
                scheduleRetry(n, Millis(1000 * (n + 1)));
            setLoading(false);
            co_return;
        }

        // This stage lasts to the end of the try block, so a failure while storing the profile or
        // reloading the groups is also retried as a download failure.
        stage = Stage::download;
        const Profile fresh = ProfilesExt::keepChoices(Profile::normal(std::nullopt, url, allIds), stored, currentId);
        auto download = ProfileExtension::update(fresh, profileServices());
        const Profile downloaded = co_await download;
        if (!mounted())
            co_return;
        auto adding = target.addProfile(downloaded, urlIds);
        co_await adding;
        if (!mounted())
            co_return;
        // The new profile takes over from a subscription profile that was current, before the
        // old ones go, so the proxy never runs without a profile in between.
        if (currentId && urlIds.contains(*currentId))
            target.setCurrentProfile(downloaded.id);
        auto removal = removeProfiles(urlIds);
        co_await removal;
        if (!mounted())
            co_return;
        auto groups = target.updateGroups();
        co_await groups;
        if (n > 0 && mounted())
            emit snackBar(u"在第"_s + QString::number(n) + u"次重试后成功更新订阅配置"_s, u"success"_s, 3000);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure that surfaces after disposal is dropped here, without a log entry or a retry.
    if (!mounted())
        co_return;
    if (failure) {
        switch (stage) {
        case Stage::download:
            commonPrint().log(lcProfiles(), u"导入订阅配置失败: "_s + panel::failureText(failure));
            // The wait doubles: 500, 1000, then 2000 ms. The count is shared by all stages, so
            // fetch and download failures together get at most three retries.
            if (n < kMaxRetries)
                scheduleRetry(n, Millis(500 * (1 << n)));
            break;
        case Stage::fetch:
            commonPrint().log(lcProfiles(), u"获取订阅信息失败: "_s + panel::failureText(failure));
            if (n < kMaxRetries) {
                emit snackBar(u"获取订阅信息失败，正在重试("_s + QString::number(n + 1) + u"/3)..."_s, u"info"_s,
                              2000);
                // Waits 1, 2, then 4 s, while the message counts 1/3 to 3/3.
                scheduleRetry(n, Millis(1000 * (1 << n)));
            }
            break;
        // Reached when reading the stored profiles fails, before any request was made; it is
        // reported at once and not retried.
        case Stage::other: {
            QString text = u"配置导入失败"_s;
            if (n > 0)
                text += u"（已重试"_s + QString::number(n) + u"次）"_s;
            text += u": "_s + panel::failureText(failure);
            emit snackBar(text, u"error"_s, 4000);
            break;
        }
        }
    }
    // Does nothing if scheduleRetry() has already hidden the overlay; the next attempt shows it
    // again.
    setLoading(false);
}

} // namespace orv
