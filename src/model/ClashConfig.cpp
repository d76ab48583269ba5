/*
 * Translates a proxy group's kind between its text in the configuration document and the enum, and
 * gives the tun and geo-url records readers that fall back instead of throwing.
 */
#include "model/ClashConfig.h"

#include "model/RecordCodec.h"

namespace orv {

bool orvReadField(const ProxyGroup*, std::string_view field, const Json& value, ProxyGroup& out)
{
    if (field != "type" || value.is_null())
        return false; // a missing kind is reported by the required rule
    if (!value.is_string())
        detail::wrongType("type", "a text", value);
    // get_ref gives the parser the stored string itself, without a copy.
    out.type = GroupTypeExtension::parseProfileType(value.get_ref<const std::string&>());
    return true;
}

bool orvWriteField(const ProxyGroup*, std::string_view field, const ProxyGroup& in, Json& value)
{
    // False leaves every other field to the general writer.
    if (field != "type")
        return false;
    value = std::string(GroupTypeExtension::profileTypeName(in.type));
    return true;
}

ORV_RECORD_IMPL(Tun)
ORV_RECORD_IMPL(GeoXUrl)
ORV_RECORD_IMPL(ProxyGroup)
ORV_RECORD_IMPL(ClashConfig)

Tun Tun::safeFormJson(const Json& json) noexcept
{
    return safeFromJson<Tun>(json);
}

GeoXUrl GeoXUrl::safeFormJson(const Json& json) noexcept
{
    return safeFromJson<GeoXUrl>(json);
}

} // namespace orv
