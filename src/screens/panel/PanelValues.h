#pragma once

// The panel's records as they cross from one page to the next (a plan's detail from the
// catalogue, the account page or the home card to the detail page; the account's records to the
// live chat): typed values that QML hands on untouched, in place of maps re-read from JSON. A
// page reads the record back with fromVariant, which gives none for anything else (a page
// opened without one).

#include "services/PanelRecords.h"

#include <QMetaType>
#include <QObject>
#include <QVariant>

#include <optional>

namespace orv {

template <class Value, class Record> QVariant toPageValue(const std::optional<Record>& record)
{
    return record ? QVariant::fromValue(Value{*record}) : QVariant();
}
template <class Value> auto fromPageValue(const QVariant& value) -> std::optional<decltype(Value::record)>
{
    if (value.metaType() != QMetaType::fromType<Value>())
        return std::nullopt;
    return value.value<Value>().record;
}

class PlanDetailValue {
    Q_GADGET
    Q_PROPERTY(qint64 id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    PlanDetail record;
    qint64 id() const { return record.id; }
    QString name() const { return record.name; }
    bool operator==(const PlanDetailValue&) const = default;
};

class UserInfoValue {
    Q_GADGET
    Q_PROPERTY(QString email READ email CONSTANT)

public:
    UserInfo record;
    QString email() const { return record.email; }
    bool operator==(const UserInfoValue&) const = default;
};

class SubscribeInfoValue {
    Q_GADGET
    Q_PROPERTY(QString planName READ planName CONSTANT)

public:
    SubscribeInfo record;
    QString planName() const { return record.plan.name; }
    bool operator==(const SubscribeInfoValue&) const = default;
};

} // namespace orv
