/*
 * Reads a provider from the core's report. The orvReadField overload takes over subscriptionInfo,
 * whose figures come under capitalised keys, and leaves the other fields alone by returning false.
 */
#include "model/ExternalProvider.h"

#include "model/RecordCodec.h"

namespace orv {

// The core's spelling of the subscription figures; read only.
struct CoreSubscriptionInfo {
    // The field names match the core's keys, so renaming one breaks the reading.
    qint64 Upload = 0;
    qint64 Download = 0;
    qint64 Total = 0;
    qint64 Expire = 0;
    bool operator==(const CoreSubscriptionInfo&) const = default;
};
ORV_RECORD(CoreSubscriptionInfo, Upload, Download, Total, Expire)
ORV_RECORD_IMPL(CoreSubscriptionInfo)

std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json& json)
{
    if (json.is_null())
        return std::nullopt;
    const auto core = fromJson<CoreSubscriptionInfo>(json);
    // Filled by position: the order must follow SubscriptionInfo's own fields.
    return SubscriptionInfo{core.Upload, core.Download, core.Total, core.Expire};
}

bool orvReadField(const ExternalProvider*, std::string_view field, const Json& value, ExternalProvider& out)
{
    if (field != "subscriptionInfo")
        return false;
    // Null passes and clears the field; a number or an array goes to wrongType.
    if (!value.is_null() && !value.is_object())
        detail::wrongType("subscription-info", "an object", value);
    out.subscriptionInfo = subscriptionInfoFormCore(value);
    return true;
}

ORV_RECORD_IMPL(ExternalProvider)

} // namespace orv
