#pragma once

// The account page's rules, for any record and moment: money and traffic texts, the expiry
// text with its colour and tap, the usage colour bands, which help-and-support rows the remote
// configuration offers, the transfer amount check and the invitation link.

#include "services/PanelRecords.h"

#include <QString>

#include <optional>

namespace orv::profile {

// "¥" and the cents as units with two decimals: 1234 gives ¥12.34.
QString formatPrice(qint64 cents);
// Bytes as gigabytes with two decimals: "12.50 GB".
QString gigabytes(qint64 bytes);
// "<used> / <allowance>" in gigabytes.
QString trafficText(const SubscribeInfo& info);
// Used over allowance, 0 … 1; 0 without an allowance.
double progressOf(const SubscribeInfo& info);
// "error" above 90 %, "orange" above 70 %, else "primary".
QString usageTone(double progress);

bool hasPlan(const std::optional<SubscribeInfo>& info);
// The expiry text: buy a plan, never, expired!, or the local date yyyy-MM-dd.
QString formatExpiredAt(const std::optional<SubscribeInfo>& info, qint64 nowMs);
// "primary" without an expiry time, "error" once it has passed, else "secondary".
QString expiryTone(const std::optional<SubscribeInfo>& info, qint64 nowMs);
// Whether tapping the expiry text does something (it is then underlined).
bool expiryTappable(const std::optional<SubscribeInfo>& info, qint64 nowMs);

enum class ExpiryTap { toPlans, nothing, planDetail };
ExpiryTap expiryTap(const std::optional<SubscribeInfo>& info, qint64 nowMs);

// The rows of the help-and-support card that the cached remote configuration offers.
struct SupportRows {
    bool trafficDetail = true;
    bool tickets = true;
    bool liveChat = false;
    bool website = false;
    bool group = false;
    bool giftCard = false;
};
SupportRows supportRows(const std::optional<RemoteConfig>& config);

// The address of a link type ("website" or "group"); throws the fixed text of the reason when
// there is none.
QString linkAddress(const std::optional<RemoteConfig>& config, const QString& type);

// A typed transfer: the cents to send, or the message key of the refusal.
struct TransferCheck {
    std::optional<qint64> cents;
    QString refusal; // "pleaseInputAmount" or "amountMoreThanBalance"
};
TransferCheck checkTransfer(const QString& typed, qint64 commissionCents);

// The text a copied invitation code puts on the clipboard; throws the catalog's "cannot get
// configuration" text without a configuration.
QString inviteText(const std::optional<RemoteConfig>& config, const QString& code);
// An invitation code's creation time, "yyyy-MM-dd HH:mm" in local time.
QString inviteCreatedText(qint64 createdAtSeconds);

} // namespace orv::profile
