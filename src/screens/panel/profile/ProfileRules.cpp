/*
 * Turns panel records into the texts, tones and decisions of the account page, without keeping any
 * state. The current time is passed in, and the expiry functions share hasPlan and passed so that
 * text, tone and tap agree. Expiry times arrive in seconds and nowMs in milliseconds, and passed
 * does the conversion for the comparison.
 */
#include "screens/panel/profile/ProfileRules.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/subscription/SubscriptionCardViewModel.h"
#include "services/ApiService.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace orv::profile {

QString formatPrice(qint64 cents)
{
    return u"¥"_s + QString::number(double(cents) / 100.0, 'f', 2);
}

QString gigabytes(qint64 bytes)
{
    return SubscriptionCardViewModel::gigabytes(bytes);
}

QString trafficText(const SubscribeInfo& info)
{
    // Upload and download are added as bytes before formatting, so the used part is rounded once.
    return gigabytes(info.u + info.d) + u" / "_s + gigabytes(info.transfer_enable);
}

double progressOf(const SubscribeInfo& info)
{
    return SubscriptionCardViewModel::progressOf(info);
}

QString usageTone(double progress)
{
    // Both bounds are exclusive: exactly 0.9 is still "orange" and exactly 0.7 still "primary".
    if (progress > 0.9)
        return u"error"_s;
    if (progress > 0.7)
        return u"orange"_s;
    return u"primary"_s;
}

bool hasPlan(const std::optional<SubscribeInfo>& info)
{
    // A record whose plan id is 0 counts as having no plan.
    return info && info->plan.id != 0;
}

namespace {
bool passed(const std::optional<qint64>& expiredAt, qint64 nowMs)
{
    // The moment of expiry itself does not count as passed: for 100 s, 100000 ms is still valid
    // and 100001 ms is not. A missing time is read as 0 and so counts as passed at any positive
    // nowMs; callers that mean "never expires" have to test for it first.
    return nowMs > expiredAt.value_or(0) * 1000;
}
} // namespace

QString formatExpiredAt(const std::optional<SubscribeInfo>& info, qint64 nowMs)
{
    const AppLocalizations& l = appLocalizations();
    if (!hasPlan(info))
        return l.PleasebuyPlan();
    if (!info->expired_at)
        return l.noExpired();
    if (passed(info->expired_at, nowMs))
        return l.expired() + u'!';
    return QDateTime::fromMSecsSinceEpoch(*info->expired_at * 1000).toLocalTime().toString(u"yyyy-MM-dd"_s);
}

QString expiryTone(const std::optional<SubscribeInfo>& info, qint64 nowMs)
{
    const std::optional<qint64> at = info ? info->expired_at : std::nullopt;
    if (!at)
        return u"primary"_s;
    return passed(at, nowMs) ? u"error"_s : u"secondary"_s;
}

bool expiryTappable(const std::optional<SubscribeInfo>& info, qint64 nowMs)
{
    // A plan without an expiry time is tappable too, because passed reads the missing time as 0;
    // expiryTap answers planDetail for it.
    return !hasPlan(info) || passed(info->expired_at, nowMs);
}

ExpiryTap expiryTap(const std::optional<SubscribeInfo>& info, qint64 nowMs)
{
    if (!hasPlan(info))
        return ExpiryTap::toPlans;
    if (info->expired_at && !passed(info->expired_at, nowMs))
        return ExpiryTap::nothing;
    return ExpiryTap::planDetail;
}

SupportRows supportRows(const std::optional<RemoteConfig>& config)
{
    SupportRows rows;
    // Without a configuration the defaults of SupportRows stand: traffic detail and tickets shown,
    // the rest hidden.
    if (!config)
        return rows;
    rows.trafficDetail = config->TrafficDetails != 0;
    rows.tickets = config->OnlineTicket != 0;
    rows.liveChat = !config->crisp.isEmpty();
    rows.website = !config->host_source.isEmpty();
    rows.group = !config->Customer.isEmpty();
    // Only the value 1 offers gift cards, whereas any non-zero value enables the traffic and
    // ticket rows.
    rows.giftCard = config->exchange == 1;
    return rows;
}

QString linkAddress(const std::optional<RemoteConfig>& config, const QString& type)
{
    if (!config)
        throw PanelFailure(u"无法获取配置信息"_s);
    if (type == u"website"_s) {
        if (config->host_source.isEmpty())
            throw PanelFailure(u"无法获取官方网站地址"_s);
        return config->host_source;
    }
    if (type == u"group"_s) {
        if (config->Customer.isEmpty())
            throw PanelFailure(u"无法获取群组地址"_s);
        return config->Customer;
    }
    throw PanelFailure(u"未知的链接类型"_s);
}

TransferCheck checkTransfer(const QString& typed, qint64 commissionCents)
{
    bool ok = false;
    // Whole units only: "12.5" fails to parse and is refused like an empty field, as are 0 and
    // negative numbers. With 1999 cents of commission, 19 passes and returns 1900 cents, while 20
    // is refused.
    const qint64 amount = typed.trimmed().toLongLong(&ok, 10);
    if (!ok || amount <= 0)
        return {std::nullopt, u"pleaseInputAmount"_s};
    // Whole units against the cents in integers (no rounding, no overflow of the product): an
    // amount equal to the commission in whole units passes.
    if (amount > commissionCents / 100)
        return {std::nullopt, u"amountMoreThanBalance"_s};
    return {amount * 100, {}};
}

QString inviteText(const std::optional<RemoteConfig>& config, const QString& code)
{
    if (!config)
        throw PanelFailure(appLocalizations().cannotGetConfigError());
    // The code is appended as it is, so InviteLink has to end exactly where the code belongs.
    return config->InviteLink + code;
}

QString inviteCreatedText(qint64 createdAtSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(createdAtSeconds * 1000).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

} // namespace orv::profile
