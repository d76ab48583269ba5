/*
 * Drives the dashboard's subscription card from two records, the account and its subscription.
 * Both come from refreshData, which also hands them to holders shared with other screens, or from
 * setRecords without a fetch. Everything the card shows is computed on reading from those records
 * and the clock, so a change is made by setting the fields and then publishing once. The action
 * button follows the same rules: its kind decides whether a press leads to the plans page or
 * fetches the current plan's detail.
 */
#include "screens/panel/subscription/SubscriptionCardViewModel.h"

#include "app/PageContext.h"
#include "widgets/EngineContext.h"

#include "screens/panel/PanelValues.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "screens/panel/subscription/SubscriptionCardPorts.h"
#include "services/ApiService.h"
#include "services/PanelState.h"
#include "services/ScreenSupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

constexpr qint64 kDayMs = 86'400'000;


} // namespace

SubscriptionCardViewModel::SubscriptionCardViewModel(QObject* parent) : QObject(parent)
{
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            [this] { m_notifier.publish(); });
    // openPlanDetail emits planInfoLoadingChanged itself, beside the published properties.
    m_notifier.watch(this, {"planInfoLoading"});
}

SubscriptionCardViewModel::~SubscriptionCardViewModel()
{
    m_active = false;
}

// The QML engine calls this before it sets the object's properties, so the services are in place
// by the time bindings are applied.
void SubscriptionCardViewModel::classBegin()
{
    const PageContext& context = engine::contextOf<PageContext>(*this);
    m_deps = SubscriptionCardDeps{.api = context.api,
                                  .subscribeInfo = context.subscribeInfo,
                                  .userInfo = context.userInfo,
                                  .ports = context.home,
                                  .nowMs = context.nowMs};
}

ApiService& SubscriptionCardViewModel::api() const
{
    return engine::required(m_deps.api, *this, "panel client");
}

qint64 SubscriptionCardViewModel::now() const
{
    if (!m_deps.nowMs)
        engine::missing(*this, "clock");
    return m_deps.nowMs();
}

void SubscriptionCardViewModel::start()
{
    // Later calls do nothing, so a card shown again does not repeat its first fetch; refresh is
    // the way to ask for another.
    if (m_started)
        return;
    m_started = true;
    QPointer<SubscriptionCardViewModel> self(this);
    // The zero timer puts the fetch off until control is back in the event loop. The card may have
    // been destroyed or gone inactive by then, hence the check inside.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_active)
            detach(self->refreshData());
    });
}

void SubscriptionCardViewModel::refresh()
{
    detach(refreshData());
}

// Replaces both records at once and also ends loading and clears the error, so the card never
// mixes given records with the state of an earlier fetch.
void SubscriptionCardViewModel::setRecords(std::optional<UserInfo> user, std::optional<SubscribeInfo> subscription)
{
    m_userInfo = std::move(user);
    m_subscribeInfo = std::move(subscription);
    m_isLoading = false;
    m_errorMessage.reset();
    m_notifier.publish();
}

QCoro::Task<> SubscriptionCardViewModel::refreshData()
{
    if (!m_active)
        co_return;
    QPointer<SubscriptionCardViewModel> self(this);
    m_isLoading = true;
    m_errorMessage.reset();
    // Loading and error are both set before this, so readers see the new attempt as one change.
    m_notifier.publish();
    // What the records are published to, taken before the card can go while the fetches run:
    // the other screens still hear them.
    UserInfoNotifier& userInfo = engine::required(m_deps.userInfo, *this, "account holder");
    SubscribeInfoNotifier& subscribeInfo = engine::required(m_deps.subscribeInfo, *this, "subscription holder");
    try {
        ApiService& client = api();
        auto userFetch = client.fetchUserInfo();
        const UserInfoResponse user = co_await userFetch;
        // Starts only after the account has arrived. Neither record is handed out until both are
        // here, so a failure of either request leaves the shared holders as they were.
        auto subscriptionFetch = client.fetchSubscribeInfo();
        const SubscribeResponse subscription = co_await subscriptionFetch;
        userInfo.setState(user.data);
        subscribeInfo.setState(subscription.data);
        // Checked after the holders are set, since they are to be updated even if the card is
        // gone. The pointer must be tested first: reading m_active of a destroyed card would be
        // invalid.
        if (!self || !m_active)
            co_return;
        m_userInfo = user.data;
        m_subscribeInfo = subscription.data;
        m_isLoading = false;
        m_notifier.publish();
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self && m_active) {
            // The records are not cleared, so the card keeps its last good values beside the
            // error.
            m_errorMessage = text;
            m_isLoading = false;
            m_notifier.publish();
        }
    }
}

void SubscriptionCardViewModel::setEmailMasked(bool value)
{
    if (m_isEmailMasked == value)
        return;
    m_isEmailMasked = value;
    m_notifier.publish();
}

// --- rules --------------------------------------------------------------------------------

QString SubscriptionCardViewModel::maskEmail(const QString& email)
{
    if (email.isEmpty())
        return {};
    const QStringList parts = email.split(u'@');
    // Text without exactly one @ is returned unmasked, since it cannot be split into a local part
    // and a domain.
    if (parts.size() != 2)
        return email;
    const QString& local = parts[0];
    const QStringList labels = parts[1].split(u'.');
    QString out;
    if (!local.isEmpty())
        out += local.front();
    // Keeps the first letter of the local part, the last letter of the first domain label and the
    // remaining labels. The @ itself is dropped: local part user at example.com becomes
    // u****e.com.
    out += u"****"_s;
    if (!labels.first().isEmpty())
        out += labels.first().back();
    if (labels.size() > 1) {
        out += QLatin1Char('.');
        out += labels.mid(1).join(QLatin1Char('.'));
    }
    return out;
}

qint64 SubscriptionCardViewModel::daysLeft(const std::optional<qint64>& expiredAt, qint64 nowMs)
{
    // No end date gives 0, the same as ending today, so callers must test the date itself as well.
    if (!expiredAt)
        return 0;
    // Integer division truncates toward zero, as whole days of a duration do.
    return (*expiredAt * 1000 - nowMs) / kDayMs;
}

bool SubscriptionCardViewModel::expiringSoon(const SubscribeInfo& info, qint64 nowMs)
{
    const qint64 days = daysLeft(info.expired_at, nowMs);
    // The date test is what keeps a subscription without an end out, as its 0 days would pass the
    // range. An end that passed 23 hours ago also truncates to 0 and still counts as soon.
    return info.expired_at && days >= 0 && days <= 5;
}

bool SubscriptionCardViewModel::expired(const SubscribeInfo& info, qint64 nowMs)
{
    // Becomes true only once a full day has passed since the end, because of the truncation in
    // daysLeft.
    return info.expired_at && daysLeft(info.expired_at, nowMs) < 0;
}

QString SubscriptionCardViewModel::formatExpiredAt(const std::optional<qint64>& expiredAt, qint64 nowMs)
{
    const AppLocalizations& l = appLocalizations();
    if (!expiredAt)
        return l.noExpired();
    // Compares the instants, not whole days, so this text turns to expired at the very second,
    // while daysLeft still gives 0 for the next 24 hours.
    if (*expiredAt * 1000 < nowMs)
        return l.expired();
    return QDateTime::fromMSecsSinceEpoch(*expiredAt * 1000).toLocalTime().toString(u"yyyy-MM-dd"_s);
}

double SubscriptionCardViewModel::progressOf(const SubscribeInfo& info)
{
    // Avoids dividing by a zero allowance; use beyond the allowance is held at 1.0 below.
    if (info.transfer_enable <= 0)
        return 0.0;
    const double used = double(info.u + info.d);
    return std::clamp(used / double(info.transfer_enable), 0.0, 1.0);
}

bool SubscriptionCardViewModel::shouldShowResetButton(const std::optional<SubscribeInfo>& info, qint64 nowMs)
{
    // The reset package is offered only for a real plan with an end date that has not passed and a
    // positive allowance; the last test also protects the division.
    if (!info || info->plan.id == 0 || !info->expired_at || *info->expired_at * 1000 < nowMs
        || info->transfer_enable <= 0)
        return false;
    // The limit is inclusive: 80 GB used of 100 GB is enough.
    return double(info->u + info->d) / double(info->transfer_enable) >= 0.8;
}

QString SubscriptionCardViewModel::gigabytes(qint64 bytes)
{
    // Divides by 1024 cubed and keeps GB for small amounts too, so half a GB reads 0.50 GB.
    return QString::number(double(bytes) / 1073741824.0, 'f', 2) + u" GB"_s;
}

// --- what the card shows ------------------------------------------------------------------

QString SubscriptionCardViewModel::emailText() const
{
    const QString email = m_userInfo ? m_userInfo->email : QString();
    return m_isEmailMasked ? maskEmail(email) : email;
}

QString SubscriptionCardViewModel::planName() const
{
    const QString name = m_subscribeInfo ? m_subscribeInfo->plan.name : QString();
    // A missing subscription and one with an empty plan name get the same text.
    return name.isEmpty() ? appLocalizations().noSubscription() : name;
}

QString SubscriptionCardViewModel::expiryText() const
{
    // The clock only for a subscription that ends: the card is read before it has its services.
    const std::optional<qint64> expiredAt = m_subscribeInfo ? m_subscribeInfo->expired_at : std::nullopt;
    return formatExpiredAt(expiredAt, expiredAt ? now() : 0);
}

bool SubscriptionCardViewModel::pillWarning() const
{
    if (!m_subscribeInfo || !m_subscribeInfo->expired_at)
        return true;
    return expiringSoon(*m_subscribeInfo, now());
}

QString SubscriptionCardViewModel::trafficText() const
{
    const qint64 used = m_subscribeInfo ? m_subscribeInfo->u + m_subscribeInfo->d : 0;
    const qint64 total = m_subscribeInfo ? m_subscribeInfo->transfer_enable : 0;
    return gigabytes(used) + u" / "_s + gigabytes(total);
}

double SubscriptionCardViewModel::progress() const
{
    return m_subscribeInfo ? progressOf(*m_subscribeInfo) : 0.0;
}

QString SubscriptionCardViewModel::trafficTone() const
{
    const double p = progress();
    // Tested from the highest limit down, and both limits are exclusive: 0.9 is still orange and
    // 0.7 still primary.
    if (p > 0.9)
        return u"error"_s;
    if (p > 0.7)
        return u"orange"_s;
    return u"primary"_s;
}

bool SubscriptionCardViewModel::showResetRow() const
{
    if (!m_subscribeInfo || !m_subscribeInfo->expired_at || !m_subscribeInfo->reset_day)
        return false;
    // One clock reading serves both tests, so they cannot disagree around a day boundary.
    const qint64 t = now();
    // Together the tests leave only six or more whole days: in the last five the renew button
    // takes over, and later the subscription has ended.
    return !expiringSoon(*m_subscribeInfo, t) && daysLeft(m_subscribeInfo->expired_at, t) >= 0;
}

QString SubscriptionCardViewModel::resetText() const
{
    if (!m_subscribeInfo || !m_subscribeInfo->reset_day)
        return {};
    return appLocalizations().trafficResetDate(*m_subscribeInfo->reset_day);
}

QString SubscriptionCardViewModel::buttonKind() const
{
    if (!m_subscribeInfo)
        return {};
    const qint64 t = now();
    // The order sets the priority. No plan comes first, and renewal comes before the reset
    // package, so with 3 days left and 90 percent used the button offers renewal.
    if (m_subscribeInfo->plan.id == 0)
        return u"buy"_s;
    if (expired(*m_subscribeInfo, t) || expiringSoon(*m_subscribeInfo, t))
        return u"renew"_s;
    if (shouldShowResetButton(m_subscribeInfo, t))
        return u"reset"_s;
    return {};
}

QString SubscriptionCardViewModel::buttonLabel() const
{
    const QString kind = buttonKind();
    const AppLocalizations& l = appLocalizations();
    if (kind == u"buy"_s)
        return l.buyPlan();
    if (kind == u"reset"_s)
        return l.buyResetPackage();
    // This kind implies a subscription with an end date, which is why both are dereferenced here
    // without a test.
    if (kind == u"renew"_s) {
        const qint64 t = now();
        if (expired(*m_subscribeInfo, t))
            return l.alreadyExpired();
        const qint64 days = daysLeft(m_subscribeInfo->expired_at, t);
        // Zero days covers the last 24 hours before the end and the first 24 after it. From 1 to 5
        // the number is put between the two catalog texts.
        if (days == 0)
            return l.todayExpired();
        return l.remainingDaysPrefix() + QString::number(days) + l.remainingDaysSuffix();
    }
    return {};
}

QString SubscriptionCardViewModel::buttonTone() const
{
    return buttonKind() == u"renew"_s ? u"error"_s : u"primary"_s;
}

// --- actions ------------------------------------------------------------------------------

void SubscriptionCardViewModel::pressAction()
{
    const QString kind = buttonKind();
    if (kind == u"buy"_s) {
        SubscriptionCardPorts& ports = engine::required(m_deps.ports, *this, "home screen ports");
        const auto items = ports.navigationItems();
        // toPage takes an index, so the plans entry is looked up by its label in the current
        // navigation list. If the list has none, the press does nothing.
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].label == PageLabel::plans) {
                ports.toPage(i);
                return;
            }
        }
        return;
    }
    // Renewal and the reset package lead to the same detail page of the current plan.
    if (kind == u"renew"_s || kind == u"reset"_s)
        detach(openPlanDetail());
}

QCoro::Task<> SubscriptionCardViewModel::openPlanDetail()
{
    // The loading flag also acts as a lock, so repeated presses during the fetch start no second
    // request.
    if (!m_subscribeInfo || m_planInfoLoading)
        co_return;
    QPointer<SubscriptionCardViewModel> self(this);
    // Copied before the await, as a refresh may replace the subscription record in the meantime.
    const qint64 planId = m_subscribeInfo->plan.id;
    m_planInfoLoading = true;
    emit planInfoLoadingChanged();
    try {
        ApiService& client = api();
        auto fetch = client.fetchPlanDetail(planId);
        const PlanDetail detail = co_await fetch;
        if (!self || !m_active)
            co_return;
        // Loading ends before the detail is announced, so the button is already released when a
        // listener opens the page.
        m_planInfoLoading = false;
        emit planInfoLoadingChanged();
        emit planDetailReady(QVariant::fromValue(PlanDetailValue{detail}));
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        // The failure text is made above without using the card; only a card that is still alive
        // and active releases its button and shows the message.
        if (self && m_active) {
            m_planInfoLoading = false;
            emit planInfoLoadingChanged();
            emit snackBar(appLocalizations().gettingPlanInfoFailed() + u": "_s + text);
        }
    }
}

} // namespace orv
