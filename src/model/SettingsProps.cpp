/*
 * Supplies the defaults and the special reads of the settings records, and instantiates the codec
 * for them through ORV_RECORD_IMPL, which is why RecordCodec.h is included here.
 */
#include "model/SettingsProps.h"

#include "model/RecordCodec.h"

namespace orv {

QList<QString> defaultBypassDomain()
{
    return {
        QStringLiteral("*zhihu.com"), QStringLiteral("*zhimg.com"), QStringLiteral("*jd.com"),
        QStringLiteral("100ime-iat-api.xfyun.cn"), QStringLiteral("*360buyimg.com"),
        QStringLiteral("localhost"), QStringLiteral("*.local"), QStringLiteral("127.*"),
        QStringLiteral("10.*"), QStringLiteral("172.16.*"), QStringLiteral("172.17.*"),
        QStringLiteral("172.18.*"), QStringLiteral("172.19.*"), QStringLiteral("172.2*"),
        QStringLiteral("172.30.*"), QStringLiteral("172.31.*"), QStringLiteral("192.168.*"),
    };
}

const ThemeProps& defaultThemeProps()
{
    static const ThemeProps props{.primaryColor = kDefaultPrimaryColor, .themeMode = ThemeMode::light,
                                  .pureBlack = false};
    return props;
}

ThemeProps ThemeProps::safeFromJson(const Json& json) noexcept
{
    // One unreadable field discards the whole theme: a text for pureBlack loses a valid
    // primaryColor too. An empty object does not fail and gives ThemeProps{}.
    try {
        if (json.is_null())
            return defaultThemeProps();
        return fromJson<ThemeProps>(json);
    } catch (...) {
        return defaultThemeProps();
    }
}

void orvAfterRead(const DAV*, const Json& object, DAV& out)
{
    // password is not a described member, so readRecord passes over it. An absent or null key
    // leaves it empty; a value that is not a text throws.
    const auto it = object.find("password");
    if (it != object.end() && !it->is_null())
        detail::readValue(*it, out.password, "password");
}

ORV_RECORD_IMPL(NetworkProps)
ORV_RECORD_IMPL(AccessControl)
ORV_RECORD_IMPL(VpnProps)
ORV_RECORD_IMPL(ProxiesStyle)
ORV_RECORD_IMPL(ThemeProps)
ORV_RECORD_IMPL(HotKeyAction)
ORV_RECORD_IMPL(DAV)

} // namespace orv
