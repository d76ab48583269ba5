#pragma once

// The records built from the panel's replies. Two reading styles, each record keeping its own:
// tolerant readers (the subscription family, invite codes, plan and order details, payment
// methods) accept numbers sent as text, fall back to defaults and never fail on an object;
// strict readers (account, plan catalog, orders, tickets, traffic logs, remote configuration)
// validate JSON types and throw JsonReadError.

#include "model/JsonReadError.h"
#include "model/Json.h"
#include "model/Record.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orv {

// The conversions of the tolerant readers.
struct SafeTypeConverter {
    static std::optional<QString> safeToString(const Json& value);
    static std::optional<qint64> safeToInt(const Json& value);
    static std::optional<Json> safeToMap(const Json& value);
};

// A structured failure of a reader (as opposed to a failure text): its text form is
// "Exception: " + message, and the panel client passes it on unchanged.
class PanelException : public std::runtime_error {
public:
    explicit PanelException(const QString& message);
    QString message() const { return m_message; }
    QString text() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// The plan summary inside a subscription.
struct Plan {
    qint64 id = 0;
    QString name = QStringLiteral("未知套餐");
    std::optional<qint64> monthPrice;
    bool operator==(const Plan&) const = default;

    // The empty plan, named "Unknown plan"; a reader handed the catalog's text (which sits above
    // this layer) names it with that instead.
    static Plan empty();
    static Plan fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
};
ORV_RECORD(Plan, id, name, monthPrice)

// The current subscription.
struct SubscribeInfo {
    std::optional<qint64> expired_at;
    qint64 u = 0;
    qint64 d = 0;
    qint64 transfer_enable = 0;
    Plan plan = Plan::empty();
    std::optional<QString> subscribe_url;
    std::optional<qint64> reset_day;
    bool operator==(const SubscribeInfo&) const = default;

    static SubscribeInfo empty() { return {}; }
    static SubscribeInfo fromJson(const Json& json);
    // The same, with the empty plan named `unknownPlanName`.
    static SubscribeInfo fromJson(const Json& json, const QString& unknownPlanName);
    Json toJson() const;
};
ORV_RECORD(SubscribeInfo, expired_at, u, d, transfer_enable, plan, subscribe_url, reset_day)

struct SubscribeResponse {
    SubscribeInfo data;
    static SubscribeResponse fromJson(const Json& json);
    static SubscribeResponse fromJson(const Json& json, const QString& unknownPlanName);
    Json toJson() const;
};

// The account.
struct UserInfo {
    QString email;
    qint64 balance = 0;
    qint64 commission_balance = 0;
    bool operator==(const UserInfo&) const = default;
};
ORV_RECORD(UserInfo, email, balance, commission_balance)

struct UserInfoResponse {
    UserInfo data;
    static UserInfoResponse fromJson(const Json& json);
};

} // namespace orv

// One entry of the plan catalog (also embedded in an order). It shares its name with the
// summary plan, so it lives in a namespace of its own.
namespace orv::catalog {
struct Plan {
    qint64 id = 0;
    qint64 group_id = 0;
    std::optional<qint64> transfer_enable;
    std::optional<qint64> device_limit;
    QString name;
    std::optional<qint64> speed_limit;
    qint64 show = 0;
    std::optional<qint64> sort;
    qint64 renew = 0;
    std::optional<QString> content;
    std::optional<qint64> month_price;
    std::optional<qint64> quarter_price;
    std::optional<qint64> half_year_price;
    std::optional<qint64> year_price;
    std::optional<qint64> two_year_price;
    std::optional<qint64> three_year_price;
    std::optional<qint64> onetime_price;
    std::optional<qint64> reset_price;
    std::optional<qint64> reset_traffic_method;
    std::optional<qint64> capacity_limit;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    bool operator==(const Plan&) const = default;

    // The plan an order shows when it carries none that can be read.
    static Plan defaultPlan();
    static Plan fromJson(const Json& json);
    Json toJson() const;
};
BOOST_DESCRIBE_STRUCT(Plan, (),
                      (id, group_id, transfer_enable, device_limit, name, speed_limit, show, sort, renew, content,
                       month_price, quarter_price, half_year_price, year_price, two_year_price, three_year_price,
                       onetime_price, reset_price, reset_traffic_method, capacity_limit, created_at, updated_at))
[[maybe_unused]] constexpr std::string_view orvRecordName(const Plan*) { return "Plan"; }
} // namespace orv::catalog

namespace orv {
extern template catalog::Plan fromJson<catalog::Plan>(const Json&);
extern template Json toJson<catalog::Plan>(const catalog::Plan&);

struct PlanResponse {
    QList<catalog::Plan> data;
    // Any problem is one PanelException "解析套餐数据失败".
    static PlanResponse fromJson(const Json& json);
    Json toJson() const;
};

struct Order {
    std::optional<qint64> invite_user_id;
    qint64 plan_id = 0;
    std::optional<qint64> coupon_id;
    std::optional<qint64> payment_id;
    qint64 type = 0;
    QString period;
    QString trade_no;
    std::optional<QString> callback_no;
    qint64 total_amount = 0;
    std::optional<qint64> handling_amount;
    std::optional<qint64> discount_amount;
    std::optional<qint64> surplus_amount;
    std::optional<qint64> refund_amount;
    std::optional<qint64> balance_amount;
    std::optional<QList<qint64>> surplus_order_ids;
    qint64 status = 0;
    qint64 commission_status = 0;
    qint64 commission_balance = 0;
    std::optional<qint64> actual_commission_balance;
    std::optional<qint64> paid_at;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    catalog::Plan plan = catalog::Plan::defaultPlan();
    bool operator==(const Order&) const = default;

    static Order fromJson(const Json& json) { return orv::fromJson<Order>(json); }
    Json toJson() const { return orv::toJson(*this); }
};
ORV_RECORD(Order, invite_user_id, plan_id, coupon_id, payment_id, type, period, trade_no, callback_no, total_amount,
           handling_amount, discount_amount, surplus_amount, refund_amount, balance_amount, surplus_order_ids, status,
           commission_status, commission_balance, actual_commission_balance, paid_at, created_at, updated_at, plan)

struct OrderResponse {
    QList<Order> data;
    static OrderResponse fromJson(const Json& json);
    Json toJson() const;
};

struct TicketMessage {
    QString message;
    qint64 created_at = 0;
    bool is_me = false;
    bool operator==(const TicketMessage&) const = default;
};
ORV_RECORD(TicketMessage, message, created_at, is_me)

struct Ticket {
    qint64 id = 0;
    QString subject;
    qint64 level = 0;
    qint64 status = 0;
    qint64 created_at = 0;
    std::optional<QList<TicketMessage>> message;
    bool operator==(const Ticket&) const = default;
};
ORV_RECORD(Ticket, id, subject, level, status, created_at, message)

struct TrafficLog {
    qint64 u = 0;
    qint64 d = 0;
    qint64 record_at = 0;
    QString server_rate;
    bool operator==(const TrafficLog&) const = default;
};
ORV_RECORD(TrafficLog, u, d, record_at, server_rate)

struct InviteCode {
    QString code;
    qint64 created_at = 0;
    qint64 id = 0;
    qint64 user_id = 0;
    qint64 status = 0;
    qint64 pv = 0;
    qint64 updated_at = 0;
    bool operator==(const InviteCode&) const = default;
};
ORV_RECORD(InviteCode, code, created_at, id, user_id, status, pv, updated_at)

// The plan the detail page is given.
struct PlanDetail {
    qint64 id = 0;
    qint64 transfer_enable = 0;
    std::optional<qint64> device_limit;
    QString name;
    qint64 renew = 0;
    std::optional<qint64> month_price;
    std::optional<qint64> quarter_price;
    std::optional<qint64> half_year_price;
    std::optional<qint64> year_price;
    std::optional<qint64> two_year_price;
    std::optional<qint64> three_year_price;
    std::optional<qint64> onetime_price;
    std::optional<qint64> reset_price;
    bool operator==(const PlanDetail&) const = default;

    // Never fails: an unreadable object gives a record named "解析失败".
    static PlanDetail fromJson(const Json& json);
};
ORV_RECORD(PlanDetail, id, transfer_enable, device_limit, name, renew, month_price, quarter_price, half_year_price,
           year_price, two_year_price, three_year_price, onetime_price, reset_price)

struct OrderDetail {
    std::optional<qint64> id;
    std::optional<qint64> invite_user_id;
    std::optional<qint64> user_id;
    std::optional<qint64> plan_id;
    std::optional<qint64> coupon_id;
    std::optional<qint64> payment_id;
    qint64 type = 0;
    std::optional<QString> period;
    std::optional<QString> trade_no;
    std::optional<QString> callback_no;
    qint64 total_amount = 0;
    std::optional<qint64> handling_amount;
    std::optional<qint64> discount_amount;
    std::optional<qint64> surplus_amount;
    std::optional<qint64> refund_amount;
    std::optional<qint64> balance_amount;
    std::optional<JsonValue> surplus_order_ids;
    qint64 status = 0;
    std::optional<qint64> commission_status;
    std::optional<qint64> commission_balance;
    std::optional<qint64> actual_commission_balance;
    std::optional<qint64> paid_at;
    std::optional<qint64> created_at;
    std::optional<qint64> updated_at;
    std::optional<JsonValue> plan;
    std::optional<qint64> try_out_plan_id;
    std::optional<QString> payment_method;
    std::optional<QString> payment_url;
    bool operator==(const OrderDetail&) const = default;

    // Throws when "surplus_order_ids" is present but no list, or "plan" present but no object.
    static OrderDetail fromJson(const Json& json) { return orv::fromJson<OrderDetail>(json); }
};
ORV_RECORD(OrderDetail, id, invite_user_id, user_id, plan_id, coupon_id, payment_id, type, period, trade_no, callback_no,
           total_amount, handling_amount, discount_amount, surplus_amount, refund_amount, balance_amount,
           surplus_order_ids, status, commission_status, commission_balance, actual_commission_balance, paid_at,
           created_at, updated_at, plan, try_out_plan_id, payment_method, payment_url)

struct PaymentMethod {
    qint64 id = 0;
    QString name;
    std::optional<QString> payment;
    std::optional<QString> icon;
    std::optional<QString> handling_fee_fixed;
    std::optional<QString> handling_fee_percent;
    bool operator==(const PaymentMethod&) const = default;

    static PaymentMethod fromJson(const Json& json) { return orv::fromJson<PaymentMethod>(json); }
};
ORV_RECORD(PaymentMethod, id, name, payment, icon, handling_fee_fixed, handling_fee_percent)

// A dashboard banner item of the remote configuration.
struct Carousel {
    QString Carouselimages;
    QString Carouseladdress;
    bool operator==(const Carousel&) const = default;
};
ORV_RECORD(Carousel, Carouselimages, Carouseladdress)

// The service's remote configuration. Every key but "campusHosts" is required with its type.
struct RemoteConfig {
    QString host_source;
    QString Customer;
    QString crisp;
    QString InviteLink;
    QString UpdateUrl;
    qint64 notice = 0;
    qint64 exchange = 0;
    qint64 TrafficDetails = 0;
    qint64 OnlineTicket = 0;
    QList<QString> hosts;
    QList<Carousel> carousel;
    // Taken over unvalidated; an element that is no text fails only the reader that meets it.
    QList<JsonValue> campusHosts;
    bool operator==(const RemoteConfig&) const = default;

    static RemoteConfig fromJson(const Json& json) { return orv::fromJson<RemoteConfig>(json); }
    // The campus host entries as texts; throws JsonReadError on an element that is none.
    QList<QString> campusHostTexts() const;
};
ORV_RECORD(RemoteConfig, host_source, Customer, crisp, InviteLink, UpdateUrl, notice, exchange, TrafficDetails,
           OnlineTicket, hosts, carousel, campusHosts)

} // namespace orv
