#pragma once

// The part of the proxy core's configuration that the client controls. The same document is the
// stored form and the form the core receives, so it uses the core's hyphenated keys.

#include "model/Dns.h"
#include "model/Enums.h"
#include "model/OrderedMap.h"
#include "model/Record.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

struct Tun {
    bool enable = false;
    QString device = QStringLiteral("Tarnvik");
    TunStack stack = TunStack::gvisor;
    QList<QString> dnsHijack{QStringLiteral("any:53")};
    QList<QString> routeAddress;

    // Null or any defect gives the default Tun.
    static Tun safeFormJson(const Json& json) noexcept;

    bool operator==(const Tun&) const = default;
};
ORV_RECORD(Tun, enable, device, stack, dnsHijack, routeAddress)
ORV_RECORD_SPEC(Tun, KeyCase::hyphen)

// Where the core downloads its geo databases from.
struct GeoXUrl {
    QString mmdb = QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb");
    QString asn = QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/GeoLite2-ASN.mmdb");
    QString geoip = QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat");
    QString geosite = QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geosite.dat");

    // Null or any defect gives the default GeoXUrl.
    static GeoXUrl safeFormJson(const Json& json) noexcept;

    bool operator==(const GeoXUrl&) const = default;
};
ORV_RECORD(GeoXUrl, mmdb, asn, geoip, geosite)
ORV_RECORD_SPEC(GeoXUrl, KeyCase::hyphen)

// A proxy group in the configuration document's own format. Its kind is written "select",
// "url-test", … (an unknown kind throws NotImplementedError from the reader).
struct ProxyGroup {
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QList<QString>> proxies;
    std::optional<QList<QString>> use;
    std::optional<qint64> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    std::optional<qint64> expectedStatus;
    std::optional<bool> hidden;
    std::optional<QString> icon;

    bool operator==(const ProxyGroup&) const = default;
};
ORV_RECORD(ProxyGroup, name, type, proxies, use, interval, lazy, url, timeout, maxFailedTimes, filter,
           excludeFilter, excludeType, expectedStatus, hidden, icon)
// "expected-filter" is the key stored files already carry for excludeFilter; keep it.
ORV_RECORD_SPEC(ProxyGroup, KeyCase::hyphen, {.field = "name", .required = true},
                {.field = "type", .required = true}, {.field = "excludeFilter", .key = "expected-filter"})
bool orvReadField(const ProxyGroup*, std::string_view field, const Json& value, ProxyGroup& out);
bool orvWriteField(const ProxyGroup*, std::string_view field, const ProxyGroup& in, Json& value);

struct ClashConfig {
    int mixedPort = 7890;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::info;
    bool ipv6 = true;
    FindProcessMode findProcessMode = FindProcessMode::off;
    int keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    QList<ProxyGroup> proxyGroups;
    QList<QString> rule;
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    OrderedMap<QString, QString> hosts;

    bool operator==(const ClashConfig&) const = default;
};
ORV_RECORD(ClashConfig, mixedPort, mode, allowLan, logLevel, ipv6, findProcessMode, keepAliveInterval,
           unifiedDelay, tcpConcurrent, tun, dns, geoXUrl, geodataLoader, proxyGroups, rule, globalUa,
           externalController, hosts)
// A damaged tun, dns or geox-url object falls back to its default instead of failing the whole
// configuration; an unknown process-lookup mode reads as off.
ORV_RECORD_SPEC(ClashConfig, KeyCase::hyphen, {.field = "findProcessMode", .lenient = true},
                {.field = "tun", .safe = true}, {.field = "dns", .safe = true},
                {.field = "geoXUrl", .key = "geox-url", .safe = true})

} // namespace orv
