/*
 * Holds the stateless rules of the purchase pages: reading prices and coupons out of panel JSON,
 * computing discounts and fees, and wording the results. The JSON readers are lenient, so a
 * missing or ill-typed member becomes an absent price or a neutral default instead of an error.
 * Amounts stay in integer cents between functions and become decimals only inside a calculation or
 * when text is made. The price slot table ties the parts together, as its keys find prices in a
 * plan and its order decides which price comes first.
 */
#include "screens/panel/purchase/PurchaseRules.h"

#include "l10n/AppLocalizations.h"
#include "services/ScreenSupport.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orv::purchase {

namespace {

QString toQ(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Numbers as the coupon reader takes them: booleans count 1 and 0, fractions are cut, texts
// must be decimal integers.
std::optional<qint64> safeInt(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Infinity and NaN have no integer value, and casting them would be undefined. Truncation
        // goes toward zero, so -2.9 gives -2.
        return std::isfinite(d) ? std::optional<qint64>(qint64(std::trunc(d))) : std::nullopt;
    }
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = toQ(v.get<std::string>()).toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

// Values that are not text are shown as their JSON, so a numeric code 42 becomes "42"; null
// becomes an empty string.
QString textOf(const Json& v)
{
    if (v.is_null())
        return {};
    return v.is_string() ? toQ(v.get<std::string>()) : toQ(v.dump());
}

} // namespace

const QList<PriceSlot>& priceSlots()
{
    // The order matters to callers: the plans page takes the first slot that has a price as the
    // card's header price.
    static const QList<PriceSlot> table{
        {"month_price", u"month", 1},         {"quarter_price", u"quarter", 3},
        {"half_year_price", u"halfYear", 6},  {"year_price", u"year", 12},
        {"two_year_price", u"twoYear", 24},   {"three_year_price", u"threeYear", 36},
        {"onetime_price", u"oneTime", 0},     {"reset_price", u"resetPrice", 0},
    };
    return table;
}

// No value means the period is not offered: the record is no object, or the key is missing, null
// or text. Zero is a valid price. A fractional number is cut, not rounded, so 1990.7 gives 1990.
std::optional<qint64> priceOf(const Json& plan, const char* key)
{
    if (!plan.is_object())
        return std::nullopt;
    const auto it = plan.find(key);
    if (it == plan.end() || !it->is_number())
        return std::nullopt;
    return it->is_number_integer() ? it->get<qint64>() : qint64(std::trunc(it->get<double>()));
}

QString formatPrice(qint64 cents)
{
    return u"¥"_s + QString::number(double(cents) / 100.0, 'f', 2);
}

QString formatAbsPrice(qint64 cents)
{
    return formatPrice(cents < 0 ? -cents : cents);
}

QString perMonthText(qint64 cents, int months)
{
    // A period without months, such as the one-time price, gives 0.00 instead of dividing by zero.
    // 1000 cents over 3 months gives 3.33.
    const double perMonth = months > 0 ? double(cents) / months / 100.0 : 0.0;
    return u"¥"_s + QString::number(perMonth, 'f', 2) + u"/"_s + appLocalizations().month();
}

QColor cardColor(int position)
{
    static const QRgb colors[30] = {
        // shade 700 of indigo, teal, purple, deep orange, blue, green, blue grey, cyan, pink, amber
        0xFF303F9F, 0xFF00796B, 0xFF7B1FA2, 0xFFE64A19, 0xFF1976D2, 0xFF388E3C, 0xFF455A64, 0xFF0097A7, 0xFFC2185B,
        0xFFFFA000,
        // shade 600 of the same
        0xFF3949AB, 0xFF00897B, 0xFF8E24AA, 0xFFF4511E, 0xFF1E88E5, 0xFF43A047, 0xFF546E7A, 0xFF00ACC1, 0xFFD81B60,
        0xFFFFB300,
        0xFF2C3E50, 0xFF8E44AD, 0xFF16A085, 0xFFD35400, 0xFF2980B9, 0xFF27AE60, 0xFF34495E, 0xFFC0392B, 0xFF7F8C8D,
        0xFF8E44AD};
    // Wraps any position into the 30 entries. The second addition is for negative input, where %
    // yields a negative remainder: -1 becomes 29, and 30 becomes 0.
    const int at = ((position % 30) + 30) % 30;
    return QColor::fromRgba(colors[at]);
}

QString trafficText(const std::optional<qint64>& gigabytes)
{
    // No value and 0 both mean unlimited here, unlike deviceText, which prints a limit of 0 as it
    // is.
    if (!gigabytes || *gigabytes == 0)
        return appLocalizations().unlimited();
    return QString::number(*gigabytes) + u" GB"_s;
}

QString deviceText(const std::optional<qint64>& deviceLimit)
{
    return deviceLimit ? QString::number(*deviceLimit) : appLocalizations().subjectToPackageDescription();
}

std::optional<Json> featureList(const QString& content)
{
    const QByteArray bytes = content.toUtf8();
    Json decoded = tryParseJson(jsonBytes(bytes));
    // Text that does not parse and JSON of another shape, such as an object, both give none, and
    // the plans page then shows the content as markup.
    if (decoded.is_discarded() || !decoded.is_array())
        return std::nullopt;
    return decoded;
}

Coupon Coupon::fromJson(const Json& json)
{
    Coupon c;
    // The default coupon has type 0, which leaves prices unchanged and has an empty description.
    if (!json.is_object())
        return c;
    auto member = [&json](const char* key) -> const Json& {
        // A static null lets the lambda return a reference for missing keys too, so missing and
        // null members take the same path through textOf and safeInt.
        static const Json null;
        const auto it = json.find(key);
        return it == json.end() ? null : *it;
    };
    c.code = textOf(member("code"));
    c.name = textOf(member("name"));
    c.type = safeInt(member("type")).value_or(0);
    c.value = safeInt(member("value")).value_or(0);
    return c;
}

qint64 Coupon::calculateDiscountedPrice(qint64 price) const
{
    // A fixed amount larger than the price stops at 0: 500 with 800 off costs nothing and never
    // goes negative.
    if (type == 1)
        return std::max<qint64>(0, price - value);
    if (type == 2) {
        // Multiplies in integers first and divides once, so only the final step rounds. 1990 with
        // 15 percent off is 169150 / 100 = 1691.5, which rounds to 1692.
        const double scaled = double(price * (100 - value)) / 100.0;
        return std::max<qint64>(0, qint64(std::llround(scaled)));
    }
    return price;
}

QString Coupon::getDiscountDescription() const
{
    if (type == 1)
        return u"-¥"_s + QString::number(double(value) / 100.0, 'f', 2);
    if (type == 2)
        return QString::number(100 - value) + u"折"_s;
    return {};
}

qint64 payAmount(qint64 base, const std::optional<QString>& feePercent, const std::optional<QString>& feeFixed)
{
    double percent = 0;
    if (feePercent) {
        bool ok = false;
        const double p = feePercent->trimmed().toDouble(&ok);
        percent = ok && std::isfinite(p) ? p : 0;
    }
    // The percentage applies to the base alone, not to the fixed fee. Base 1990 with "2.5" and
    // "100" gives 49.75, rounded to 50, and 1990 + 50 + 100 = 2140.
    const qint64 percentFee = qint64(std::llround(double(base) * percent / 100.0));
    bool ok = false;
    const qint64 fixed = feeFixed ? feeFixed->trimmed().toLongLong(&ok) : 0;
    // The flag stays false both without a fixed fee and with one that is no integer, so either
    // adds nothing.
    return base + percentFee + (ok ? fixed : 0);
}

QString handlingFeeText(const std::optional<QString>& feePercent, const std::optional<QString>& feeFixed)
{
    QStringList parts;
    if (feePercent && !feePercent->isEmpty() && *feePercent != u"0"_s)
        parts.append(*feePercent + u"%"_s);
    if (feeFixed && !feeFixed->isEmpty() && *feeFixed != u"0"_s) {
        bool ok = false;
        const qint64 fixed = feeFixed->toLongLong(&ok);
        // The fixed fee is listed only when it is a positive integer of cents; the percentage
        // above is printed as received.
        if (ok && fixed > 0)
            parts.append(formatAbsPrice(fixed));
    }
    const AppLocalizations& l = appLocalizations();
    return l.handlingAmount() + u": "_s + (parts.isEmpty() ? l.noAvailable() : parts.join(u" + "_s));
}

QString orderStatusText(qint64 status)
{
    const AppLocalizations& l = appLocalizations();
    switch (status) {
    case 0:
        return l.waitingPayment();
    case 1:
        return l.openingService();
    case 2:
        return l.canceled();
    case 3:
        return l.completed();
    case 4:
        return l.deduction();
    default:
        return l.unknownStatus();
    }
}

QString orderPeriodText(const QString& period)
{
    static const QList<std::pair<QString, QString>> labels{
        {u"month_price"_s, u"monthPrice"_s},         {u"quarter_price"_s, u"quarterPrice"_s},
        {u"half_year_price"_s, u"halfYearPrice"_s},  {u"year_price"_s, u"yearPrice"_s},
        {u"two_year_price"_s, u"twoYearPrice"_s},    {u"three_year_price"_s, u"threeYearPrice"_s},
        {u"onetime_price"_s, u"oneTimePrice"_s},     {u"reset_price"_s, u"resetPrice"_s},
    };
    // The keys are the same as in priceSlots, but the labels are a separate set of catalog
    // entries. A period outside the list gets the unknown text.
    for (const auto& [key, label] : labels)
        if (key == period)
            return AppLocalizations::messageByKey(label);
    return appLocalizations().unknownPeriod();
}

qint64 orderOriginalPrice(const Order& order)
{
    // Absent deductions count as 0. With 1500 to pay, 300 off by coupon and 190 from the balance,
    // the original price is 1990.
    return order.total_amount + order.discount_amount.value_or(0) + order.surplus_amount.value_or(0)
           + order.balance_amount.value_or(0);
}

QString formatBytes(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    constexpr qint64 kGiB = 1024 * kMiB;
    // Each limit belongs to the next unit, so 1023 is printed in B and 1024 as 1.00 KB. Larger
    // units than GB are not used, and negative counts end up here as plain B.
    if (bytes < kKiB)
        return QString::number(bytes) + u" B"_s;
    if (bytes < kMiB)
        return QString::number(double(bytes) / double(kKiB), 'f', 2) + u" KB"_s;
    if (bytes < kGiB)
        return QString::number(double(bytes) / double(kMiB), 'f', 2) + u" MB"_s;
    return QString::number(double(bytes) / double(kGiB), 'f', 2) + u" GB"_s;
}

QString localTime(qint64 seconds, const QString& pattern)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime().toString(pattern);
}

QString cleanFailure(const std::exception_ptr& error)
{
    return panel::failureTextPlain(error);
}

} // namespace orv::purchase
