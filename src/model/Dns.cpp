/*
 * Builds the section's JSON conversions; the safe reader delegates to safeFromJson.
 */
#include "model/Dns.h"

#include "model/RecordCodec.h"

namespace orv {

ORV_RECORD_IMPL(FallbackFilter)
ORV_RECORD_IMPL(Dns)

Dns Dns::safeDnsFromJson(const Json& json) noexcept
{
    return safeFromJson<Dns>(json);
}

} // namespace orv
