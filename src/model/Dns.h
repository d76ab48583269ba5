/*
 * Describes the DNS section as two plain records whose member initialisers are the default
 * configuration. Dns contains a FallbackFilter, so a default-constructed Dns is already complete.
 * The ORV_RECORD lists name the fields that take part in the JSON form, so a new field has to go
 * into both the struct and its list.
 */
#pragma once

// The DNS section of the core configuration.

#include "model/Enums.h"
#include "model/OrderedMap.h"
#include "model/Record.h"

#include <QList>
#include <QString>

namespace orv {

// When the core falls back to the fallback name servers.
struct FallbackFilter {
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QList<QString> geosite{QStringLiteral("gfw")};
    QList<QString> ipcidr{QStringLiteral("240.0.0.0/4")};
    QList<QString> domain{QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"),
                          QStringLiteral("+.youtube.com")};

    bool operator==(const FallbackFilter&) const = default;
};
ORV_RECORD(FallbackFilter, geoip, geoipCode, geosite, ipcidr, domain)
ORV_RECORD_SPEC(FallbackFilter, KeyCase::hyphen)

namespace dnsDefaults {
// Kept as char16_t arrays so they can be compile-time constants; each use builds a QString,
// reading up to the terminating zero.
inline constexpr char16_t kPrimaryDoh[] = u"https://doh.pub/dns-query";
inline constexpr char16_t kSecondaryDoh[] = u"https://dns.alidns.com/dns-query";
} // namespace dnsDefaults

struct Dns {
    bool enable = true;
    // Listens on every IPv4 interface; a port above 1023 needs no special rights on Unix systems.
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    // A plain address, because this server resolves the host names of the others, such as doh.pub.
    QList<QString> defaultNameserver{QStringLiteral("223.5.5.5")};
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QList<QString> fakeIpFilter{QStringLiteral("*.lan"), QStringLiteral("localhost.ptlogin2.qq.com")};
    // Order matters to the core: the first matching pattern wins.
    OrderedMap<QString, QString> nameserverPolicy{
        {QStringLiteral("www.baidu.com"), QStringLiteral("114.114.114.114")},
        {QStringLiteral("+.internal.crop.com"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("geosite:cn"), QString::fromUtf16(dnsDefaults::kPrimaryDoh)},
    };
    QList<QString> nameserver{QString::fromUtf16(dnsDefaults::kPrimaryDoh),
                              QString::fromUtf16(dnsDefaults::kSecondaryDoh)};
    QList<QString> fallback{QStringLiteral("tls://8.8.4.4"), QStringLiteral("tls://1.1.1.1")};
    QList<QString> proxyServerNameserver{QString::fromUtf16(dnsDefaults::kPrimaryDoh)};
    FallbackFilter fallbackFilter;

    // Any defect anywhere in the section, the fallback filter included, gives the default Dns.
    static Dns safeDnsFromJson(const Json& json) noexcept;

    bool operator==(const Dns&) const = default;
};
ORV_RECORD(Dns, enable, listen, preferH3, useHosts, useSystemHosts, respectRules, ipv6, defaultNameserver,
           enhancedMode, fakeIpRange, fakeIpFilter, nameserverPolicy, nameserver, fallback,
           proxyServerNameserver, fallbackFilter)
ORV_RECORD_SPEC(Dns, KeyCase::hyphen)

} // namespace orv
