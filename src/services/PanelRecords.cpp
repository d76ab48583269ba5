/*
 * Reads JSON replies into typed records, and writes some back, under two policies: tolerant
 * records convert what they can and keep a default or placeholder for the rest, strict ones throw
 * on a wrong type. An orvReadField hook handles one field at a time and returns true once it has
 * dealt with the field itself, false when it has not; an orvAfterRead hook checks keys of the
 * whole object. The static fromJson functions on top decide what a failure becomes: a placeholder
 * record, a PanelException, or the original exception passed on to the caller.
 */
#include "services/PanelRecords.h"

#include "model/RecordCodec.h"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cmath>

namespace orv {

namespace {

QString toQ(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Decimal digits with an optional sign and surrounding white space; "0x" reads hexadecimal.
std::optional<qint64> parseIntText(const QString& text, bool allowHex)
{
    QString t = text.trimmed();
    bool negative = false;
    // The sign comes off before the 0x test, so "-0x1F" gives -31. A second sign stays in the text
    // and fails the digit check below: "+-5" gives none.
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    int base = 10;
    if (allowHex && (t.startsWith(u"0x") || t.startsWith(u"0X"))) {
        base = 16;
        t = t.mid(2);
    }
    // Catches the empty text, a lone sign and a bare "0x".
    if (t.isEmpty())
        return std::nullopt;
    // Keeps out what toLongLong might accept by itself, such as a space after the sign, and digits
    // of other scripts, which isDigit alone lets through. For base 16 it is only a rough filter:
    // "0xZZ" passes here and fails in the conversion.
    for (const QChar c : t)
        if (!(base == 16 ? c.isLetterOrNumber() : c.isDigit()) || c.unicode() > 127)
            return std::nullopt;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, base);
    // Overflow ends here too. The magnitude is parsed without its sign, so the lowest qint64,
    // -9223372036854775808, gives none as well.
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// Expects a number: get<double> throws on any other kind of value. Fractions are cut towards zero,
// so 2.9 gives 2 and -2.9 gives -2.
std::optional<qint64> truncated(const Json& v)
{
    if (v.is_number_integer())
        return v.is_number_unsigned() ? qint64(v.get<quint64>()) : v.get<qint64>();
    const double d = v.get<double>();
    // Converting a double outside the qint64 range is undefined behaviour. The limit sits slightly
    // below 2^63 (about 9.223e18), so whatever passes fits; NaN and the infinities give none.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(d));
}

// The three integer conversions of the tolerant readers.
struct SafeInt { // integers, truncated numbers, integer texts (hexadecimal too)
    // A boolean gives none here, while the two converters below count it as 1 or 0.
    static std::optional<qint64> toInt(const Json& v) { return SafeTypeConverter::safeToInt(v); }
};
struct DetailInt { // as SafeInt, booleans count 1 and 0, texts decimal only
    static std::optional<qint64> toInt(const Json& v)
    {
        if (v.is_boolean())
            return v.get<bool>() ? 1 : 0;
        if (v.is_string())
            return parseIntText(toQ(v.get<std::string>()), false);
        if (v.is_number())
            return truncated(v);
        return std::nullopt;
    }
};
struct LenientInt { // never none: unreadable values count 0
    static std::optional<qint64> toInt(const Json& v)
    {
        // Only JSON integers count as numbers here: 2.7 falls through to the last line and gives
        // 0, where the other two converters give 2.
        if (v.is_number_integer())
            return truncated(v);
        if (v.is_string())
            return parseIntText(toQ(v.get<std::string>()), true).value_or(0);
        if (v.is_boolean())
            return v.get<bool>() ? 1 : 0;
        return 0;
    }
};

// Finds a public described member by its name at run time and hands its descriptor to fn; an
// unknown name calls nothing. fn is compiled for every member of T, not just the matching one, so
// its body must branch on the member type with if constexpr.
template <class T, class Fn>
void withMember(std::string_view field, Fn&& fn)
{
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        if (std::string_view(d.name) == field)
            fn(d);
    });
}

// Reads one field of a tolerant record: integers through Conv, texts by their text form; a
// value that gives nothing leaves a plain field at its default and an optional one empty.
template <class Conv, class T>
bool tolerantField(std::string_view field, const Json& v, T& out)
{
    // Stays false when T has no such member or its type is none of the four below; out is then
    // untouched.
    bool handled = false;
    withMember<T>(field, [&](auto d) {
        using F = std::remove_cvref_t<decltype(out.*d.pointer)>;
        if constexpr (std::is_same_v<F, std::optional<qint64>>) {
            out.*d.pointer = Conv::toInt(v);
            handled = true;
        } else if constexpr (std::is_same_v<F, qint64>) {
            // A plain integer keeps its earlier value when the conversion gives none, while the
            // optional above is cleared. With SafeInt, the text "12.5" leaves a plain field alone
            // and empties an optional one.
            if (auto i = Conv::toInt(v))
                out.*d.pointer = *i;
            handled = true;
        } else if constexpr (std::is_same_v<F, std::optional<QString>>) {
            out.*d.pointer = SafeTypeConverter::safeToString(v);
            handled = true;
        } else if constexpr (std::is_same_v<F, QString>) {
            if (auto s = SafeTypeConverter::safeToString(v))
                out.*d.pointer = *s;
            handled = true;
        }
    });
    return handled;
}

template <class F>
constexpr bool isIntegerField = std::is_same_v<F, qint64> || std::is_same_v<F, std::optional<qint64>>
                                || std::is_same_v<F, QList<qint64>> || std::is_same_v<F, std::optional<QList<qint64>>>;

// Strict records take integers only as JSON integers: a number with a fraction or an exponent
// is a type error, not a value to truncate.
template <class T>
void rejectFraction(std::string_view field, const Json& v)
{
    withMember<T>(field, [&](auto d) {
        using F = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
        if constexpr (isIntegerField<F>) {
            auto check = [&](const Json& x) {
                if (x.is_number_float())
                    throw JsonReadError("\"" + std::string(field) + "\": expected an integer, got a number");
            };
            // Covers the list members: [1, 2.5] is refused because of its second element.
            if (v.is_array())
                for (const auto& x : v)
                    check(x);
            else
                check(v);
        }
    });
}

// A key that is read for its type only.
void requireIntegerKey(const Json& object, const char* key, bool required)
{
    // A null counts as a missing key: an error when required, otherwise accepted without a type
    // check.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required)
            throw JsonReadError(std::string("A value must be provided for \"") + key + "\"");
        return;
    }
    if (!it->is_number_integer())
        throw JsonReadError(std::string("\"") + key + "\": expected an integer, got " + detail::jsonKind(*it));
}

// Every reading that found no plan gives the empty one.
SubscribeInfo named(SubscribeInfo info, const QString& unknownPlanName)
{
    // Plan::empty() serves as the mark for "no plan", so a plan that was really read keeps its
    // name.
    if (info.plan == Plan::empty())
        info.plan.name = unknownPlanName;
    return info;
}

} // namespace

// --- SafeTypeConverter -------------------------------------------------------------------

std::optional<QString> SafeTypeConverter::safeToString(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return toQ(value.get<std::string>());
    // Numbers, booleans, lists and objects become their JSON text: 5 gives "5" and true gives
    // "true".
    return toQ(value.dump());
}

std::optional<qint64> SafeTypeConverter::safeToInt(const Json& value)
{
    if (value.is_number())
        return truncated(value);
    if (value.is_string())
        return parseIntText(toQ(value.get<std::string>()), true);
    return std::nullopt;
}

std::optional<Json> SafeTypeConverter::safeToMap(const Json& value)
{
    if (value.is_object())
        return value;
    return std::nullopt;
}

PanelException::PanelException(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

// --- hooks of the tolerant records -------------------------------------------------------

bool orvReadField(const Plan*, std::string_view field, const Json& v, Plan& out)
{
    if (field == "name") {
        // A null name gets this placeholder, which differs from the name in Plan::empty(). Such a
        // plan is therefore not equal to the empty one, and named() leaves it as it is.
        out.name = SafeTypeConverter::safeToString(v).value_or(QStringLiteral("未知套餐"));
        return true;
    }
    return tolerantField<SafeInt>(field, v, out);
}

bool orvReadField(const SubscribeInfo*, std::string_view field, const Json& v, SubscribeInfo& out)
{
    if (field == "plan") {
        const auto map = SafeTypeConverter::safeToMap(v);
        // Anything but an object gives the empty plan, and Plan::fromJson catches its own
        // failures, so a bad plan does not cost the rest of the subscription.
        out.plan = map ? Plan::fromJson(*map) : Plan::empty();
        return true;
    }
    return tolerantField<SafeInt>(field, v, out);
}

bool orvReadField(const InviteCode*, std::string_view field, const Json& v, InviteCode& out)
{
    return tolerantField<LenientInt>(field, v, out);
}

bool orvReadField(const PlanDetail*, std::string_view field, const Json& v, PlanDetail& out)
{
    return tolerantField<DetailInt>(field, v, out);
}

bool orvReadField(const OrderDetail*, std::string_view field, const Json& v, OrderDetail& out)
{
    // These two are kept as raw JSON, with only the outer kind checked: the elements of the list
    // and the keys of the plan are not. Null leaves the member as it was. Unlike the other fields
    // of this record, a wrong kind is refused instead of being converted.
    if (field == "surplus_order_ids" || field == "plan") {
        if (v.is_null())
            return true;
        if (field == "plan" ? !v.is_object() : !v.is_array())
            detail::wrongType(field, field == "plan" ? "an object" : "a list", v);
        (field == "plan" ? out.plan : out.surplus_order_ids) = JsonValue(v);
        return true;
    }
    return tolerantField<SafeInt>(field, v, out);
}

bool orvReadField(const PaymentMethod*, std::string_view field, const Json& v, PaymentMethod& out)
{
    return tolerantField<SafeInt>(field, v, out);
}

// --- hooks of the strict records ---------------------------------------------------------

bool orvReadField(const UserInfo*, std::string_view field, const Json& v, UserInfo&)
{
    rejectFraction<UserInfo>(field, v);
    return false;
}

bool orvReadField(const Order*, std::string_view field, const Json& v, Order& out)
{
    if (field == "plan") {
        // A plan that cannot be read leaves the order readable, showing the default plan.
        out.plan = catalog::Plan::defaultPlan();
        if (!v.is_null()) {
            try {
                // When this throws, the assignment has not happened and the default set above
                // remains; a null plan ends with the same default.
                out.plan = catalog::Plan::fromJson(v);
            } catch (...) {
            }
        }
        return true;
    }
    rejectFraction<Order>(field, v);
    return false;
}

bool orvReadField(const TicketMessage*, std::string_view field, const Json& v, TicketMessage&)
{
    rejectFraction<TicketMessage>(field, v);
    return false;
}

void orvAfterRead(const TicketMessage*, const Json& object, TicketMessage&)
{
    // These keys may be absent or null, but if present must be integers: "id": "7" fails the
    // message.
    for (const char* key : {"id", "user_id", "ticket_id", "updated_at"})
        requireIntegerKey(object, key, false);
}

bool orvReadField(const Ticket*, std::string_view field, const Json& v, Ticket& out)
{
    if (field == "message") {
        if (v.is_null()) {
            out.message.reset();
            return true;
        }
        // The list is built apart and moved in at the end, so an element that throws leaves
        // out.message unchanged. An element that is no object becomes a default message, which
        // keeps the count and positions of the others; an object that cannot be read fails the
        // whole ticket.
        if (!v.is_array())
            detail::wrongType("message", "a list", v);
        QList<TicketMessage> messages;
        for (const auto& element : v)
            messages.append(element.is_object() ? fromJson<TicketMessage>(element) : TicketMessage{});
        out.message = std::move(messages);
        return true;
    }
    rejectFraction<Ticket>(field, v);
    return false;
}

void orvAfterRead(const Ticket*, const Json& object, Ticket&)
{
    for (const char* key : {"user_id", "reply_status", "updated_at"})
        requireIntegerKey(object, key, false);
}

bool orvReadField(const TrafficLog*, std::string_view field, const Json& v, TrafficLog&)
{
    rejectFraction<TrafficLog>(field, v);
    return false;
}

void orvAfterRead(const TrafficLog*, const Json& object, TrafficLog&)
{
    // Unlike the checked keys of the ticket records, this one must be present and not null.
    requireIntegerKey(object, "user_id", true);
}

bool orvReadField(const RemoteConfig*, std::string_view field, const Json& v, RemoteConfig&)
{
    rejectFraction<RemoteConfig>(field, v);
    return false;
}

void orvAfterRead(const RemoteConfig*, const Json& object, RemoteConfig&)
{
    // The value is checked but not stored: a configuration without this text is refused.
    const auto it = object.find("Authentication");
    if (it == object.end() || it->is_null())
        throw JsonReadError("A value must be provided for \"Authentication\"");
    if (!it->is_string())
        detail::wrongType("Authentication", "a text", *it);
}

// `.key` names the JSON key where it differs from the member: monthPrice is read from month_price,
// and carousel from Carousel.
ORV_RECORD_SPEC(Plan, KeyCase::field, {.field = "monthPrice", .key = "month_price"})
ORV_RECORD_SPEC(UserInfo, KeyCase::field, {.field = "email", .required = true}, {.field = "balance", .required = true},
                {.field = "commission_balance", .required = true})
ORV_RECORD_SPEC(TrafficLog, KeyCase::field, {.field = "u", .required = true}, {.field = "d", .required = true},
                {.field = "record_at", .required = true}, {.field = "server_rate", .required = true})
ORV_RECORD_SPEC(Carousel, KeyCase::field, {.field = "Carouselimages", .required = true},
                {.field = "Carouseladdress", .required = true})
ORV_RECORD_SPEC(RemoteConfig, KeyCase::field, {.field = "host_source", .required = true},
                {.field = "Customer", .required = true}, {.field = "crisp", .required = true},
                {.field = "InviteLink", .required = true}, {.field = "UpdateUrl", .required = true},
                {.field = "notice", .required = true}, {.field = "exchange", .required = true},
                {.field = "TrafficDetails", .required = true}, {.field = "OnlineTicket", .required = true},
                {.field = "hosts", .required = true}, {.field = "carousel", .key = "Carousel", .required = true})

} // namespace orv

namespace orv::catalog {
// This is the catalogue's Plan, a different type from orv::Plan above. An order whose plan cannot
// be read falls back to the default plan, while PlanResponse gives up the whole list over one bad
// plan.
ORV_RECORD_SPEC(Plan, KeyCase::field, {.field = "id", .required = true}, {.field = "group_id", .required = true},
                {.field = "name", .required = true}, {.field = "show", .required = true},
                {.field = "renew", .required = true}, {.field = "created_at", .required = true},
                {.field = "updated_at", .required = true})
} // namespace orv::catalog

namespace orv {

// Explicit instantiations, so that other translation units can link to these two functions for the
// type from orv::catalog.
template catalog::Plan fromJson<catalog::Plan>(const Json&);
template Json toJson<catalog::Plan>(const catalog::Plan&);

ORV_RECORD_IMPL(Plan)
ORV_RECORD_IMPL(SubscribeInfo)
ORV_RECORD_IMPL(UserInfo)
ORV_RECORD_IMPL(Order)
ORV_RECORD_IMPL(TicketMessage)
ORV_RECORD_IMPL(Ticket)
ORV_RECORD_IMPL(TrafficLog)
ORV_RECORD_IMPL(InviteCode)
ORV_RECORD_IMPL(PlanDetail)
ORV_RECORD_IMPL(OrderDetail)
ORV_RECORD_IMPL(PaymentMethod)
ORV_RECORD_IMPL(Carousel)
ORV_RECORD_IMPL(RemoteConfig)

// --- readers and writers -----------------------------------------------------------------

Plan Plan::empty()
{
    // Both the fallback of a failed read and the value named() compares with: changing a field
    // here changes what counts as "no plan".
    return Plan{.id = 0, .name = QStringLiteral("Unknown plan"), .monthPrice = std::nullopt};
}

Plan Plan::fromJson(const Json& json)
{
    try {
        // The orv:: qualifier is needed: inside the class, the plain name finds the member
        // fromJson and hides the template.
        return orv::fromJson<Plan>(json);
    } catch (...) {
        return empty();
    }
}

Json Plan::toJson() const
{
    return orv::toJson(*this);
}

QString Plan::toString() const
{
    return toText(*this);
}

SubscribeInfo SubscribeInfo::fromJson(const Json& json)
{
    try {
        return orv::fromJson<SubscribeInfo>(json);
    } catch (...) {
        return empty();
    }
}

// The given name replaces only that of the empty plan; it serves callers that show their own text
// for a missing plan.
SubscribeInfo SubscribeInfo::fromJson(const Json& json, const QString& unknownPlanName)
{
    return named(fromJson(json), unknownPlanName);
}

Json SubscribeInfo::toJson() const
{
    return orv::toJson(*this);
}

SubscribeResponse SubscribeResponse::fromJson(const Json& json)
{
    // A reply that is no object, or has no "data", gives a default-constructed response. A "data"
    // that is present but no object, null included, gives SubscribeInfo::empty() instead.
    if (!json.is_object())
        return {};
    const auto it = json.find("data");
    if (it == json.end())
        return {};
    const auto map = SafeTypeConverter::safeToMap(*it);
    return {map ? SubscribeInfo::fromJson(*map) : SubscribeInfo::empty()};
}

SubscribeResponse SubscribeResponse::fromJson(const Json& json, const QString& unknownPlanName)
{
    return {named(fromJson(json).data, unknownPlanName)};
}

Json SubscribeResponse::toJson() const
{
    Json out = Json::object();
    out["data"] = data.toJson();
    return out;
}

UserInfoResponse UserInfoResponse::fromJson(const Json& json)
{
    if (!json.is_object())
        detail::wrongType("UserInfoResponse", "an object", json);
    const auto it = json.find("data");
    // A missing "data" is turned into null, so the single check below refuses both. Nothing is
    // caught here, so the caller receives the exception, unlike with the subscription readers
    // above.
    const Json data = it == json.end() ? Json() : *it;
    if (!data.is_object())
        detail::wrongType("data", "an object", data);
    return {orv::fromJson<UserInfo>(data)};
}

} // namespace orv

namespace orv::catalog {

// Used by the Order hook in place of an unreadable or null plan; members not set here keep their
// own initial values.
Plan Plan::defaultPlan()
{
    Plan plan;
    plan.transfer_enable = 0;
    plan.name = QStringLiteral("未知套餐");
    return plan;
}

Plan Plan::fromJson(const Json& json)
{
    return orv::fromJson<Plan>(json);
}

Json Plan::toJson() const
{
    return orv::toJson(*this);
}

} // namespace orv::catalog

namespace orv {

PlanResponse PlanResponse::fromJson(const Json& json)
{
    // All or nothing: a missing "data", a value that is no list or a single bad plan ends in the
    // same PanelException, without the underlying cause and without a partial list.
    try {
        const Json& list = json.at("data");
        if (!list.is_array())
            throw JsonReadError("data is no list");
        PlanResponse out;
        // Each element is copied because the loop below may change it, while the reply itself is
        // const.
        for (Json element : list) {
            if (!element.is_object())
                throw JsonReadError("Invalid plan data format");
            // Boolean flags are rewritten as numbers before the plan is read: "show": true becomes
            // 1. Other values go to the reader as they are.
            for (const char* key : {"show", "renew"})
                if (auto it = element.find(key); it != element.end() && it->is_boolean())
                    *it = it->get<bool>() ? 1 : 0;
            out.data.append(catalog::Plan::fromJson(element));
        }
        return out;
    } catch (...) {
        throw PanelException(QStringLiteral("解析套餐数据失败"));
    }
}

Json PlanResponse::toJson() const
{
    // Starting from an explicit array makes an empty response write "data": []; a default Json
    // would write null.
    Json list = Json::array();
    for (const auto& plan : data)
        list.push_back(plan.toJson());
    Json out = Json::object();
    out["data"] = std::move(list);
    return out;
}

OrderResponse OrderResponse::fromJson(const Json& json)
{
    if (!json.is_object())
        detail::wrongType("OrderResponse", "an object", json);
    const auto it = json.find("data");
    // A missing "data" counts as null and is refused; it does not pass for an empty list of
    // orders. Failures keep their own exception here and are not turned into a PanelException.
    const Json data = it == json.end() ? Json() : *it;
    if (!data.is_array())
        detail::wrongType("data", "a list", data);
    OrderResponse out;
    for (const auto& element : data) {
        if (!element.is_object())
            detail::wrongType("data", "an object", element);
        out.data.append(Order::fromJson(element));
    }
    return out;
}

Json OrderResponse::toJson() const
{
    Json list = Json::array();
    for (const auto& order : data)
        list.push_back(order.toJson());
    Json out = Json::object();
    out["data"] = std::move(list);
    return out;
}

PlanDetail PlanDetail::fromJson(const Json& json)
{
    try {
        return orv::fromJson<PlanDetail>(json);
    } catch (...) {
        // The caller gets no exception: the name is what tells a failed read, with the other
        // members at their defaults.
        return PlanDetail{.name = QStringLiteral("解析失败")};
    }
}

QList<QString> RemoteConfig::campusHostTexts() const
{
    QList<QString> out;
    // The entries are held as raw JSON, so their type is checked on this call. One entry that is
    // no text refuses the whole list, even if earlier ones were fine.
    for (const auto& entry : campusHosts) {
        if (!entry.get().is_string())
            detail::wrongType("campusHosts", "a text", entry.get());
        out.append(toQ(entry.get().get<std::string>()));
    }
    return out;
}

} // namespace orv
