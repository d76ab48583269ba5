#pragma once

// A proxy or rule provider of the running configuration, as the core reports it.

#include "model/Profile.h"
#include "model/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orv {

struct ExternalProvider {
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool isUpdating = false;
    QString vehicleType;
    QDateTime updateAt;

    bool operator==(const ExternalProvider&) const = default;
};
ORV_RECORD(ExternalProvider, name, type, path, count, subscriptionInfo, isUpdating, vehicleType, updateAt)
ORV_RECORD_SPEC(ExternalProvider, KeyCase::hyphen, {.field = "name", .required = true},
                {.field = "type", .required = true}, {.field = "count", .required = true},
                {.field = "isUpdating", .key = "isUpdating"}, {.field = "vehicleType", .required = true},
                {.field = "updateAt", .required = true})
bool orvReadField(const ExternalProvider*, std::string_view field, const Json& value, ExternalProvider& out);

// The core reports subscription figures with capitalised keys ("Upload", "Download", "Total",
// "Expire"); null gives none, a missing figure 0.
std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json& json);

} // namespace orv
