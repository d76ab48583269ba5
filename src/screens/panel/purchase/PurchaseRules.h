#pragma once

// The arithmetic and texts of the purchase path, shared by the plans, plan detail, payment,
// orders and traffic pages. Money is integer cents throughout; every rounding is to the nearest
// cent with halves away from zero.

#include "model/Json.h"
#include "services/PanelRecords.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orv::purchase {

// One price of a plan: its key (also the period sent when ordering), its label key in the
// catalog, and its months (0 for the one-time and reset prices).
struct PriceSlot {
    const char* key;
    const char16_t* label;
    int months;
};
// The eight prices in the order the pages offer them.
const QList<PriceSlot>& priceSlots();

// The price of a slot in a plan record (catalog plan or plan detail, as JSON).
std::optional<qint64> priceOf(const Json& plan, const char* key);

// "¥19.90"; the sign of negative amounts is kept.
QString formatPrice(qint64 cents);
// "¥5.00" for -500: the caller writes the sign of a deduction or fee.
QString formatAbsPrice(qint64 cents);
// The price per month of a period: "¥10.00/" and the month label.
QString perMonthText(qint64 cents, int months);

// The colour of the card at a position of the plans page.
QColor cardColor(int position);

// The catalog texts of traffic and devices on a plan card.
QString trafficText(const std::optional<qint64>& gigabytes);
QString deviceText(const std::optional<qint64>& deviceLimit);

// A plan content: the decoded feature list, or none when it is to be shown as markup.
std::optional<Json> featureList(const QString& content);

// The coupon as the plan detail page applies it.
struct Coupon {
    QString code;
    QString name;
    qint64 type = 0;  // 1 fixed amount off (cents), 2 percent off
    qint64 value = 0;

    static Coupon fromJson(const Json& json);
    qint64 calculateDiscountedPrice(qint64 price) const;
    QString getDiscountDescription() const;
};

// The handling fee of a payment method added to a base amount.
qint64 payAmount(qint64 base, const std::optional<QString>& feePercent, const std::optional<QString>& feeFixed);
// "Handling amount: 2.5% + ¥1.00", or the text of "not available" without fee parts.
QString handlingFeeText(const std::optional<QString>& feePercent, const std::optional<QString>& feeFixed);

// The text of an order status.
QString orderStatusText(qint64 status);
// The period label of an order.
QString orderPeriodText(const QString& period);
// The price of an order before the panel took anything off: its amount to pay with every
// deduction it carries added back (coupon, what was left of the old plan, account balance).
qint64 orderOriginalPrice(const Order& order);

// "512 B", "1.50 KB", "1024.00 MB", "5.00 GB".
QString formatBytes(qint64 bytes);
// Local time of Unix seconds in a pattern.
QString localTime(qint64 seconds, const QString& pattern);

// The text of a failure with every "Exception: " removed.
QString cleanFailure(const std::exception_ptr& error);

} // namespace orv::purchase
