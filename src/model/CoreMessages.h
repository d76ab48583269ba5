#pragma once

// The envelopes and parameter records that cross the link to the proxy core. Their JSON form is
// the wire format: key spelling and order matter, and every key is written, nulls included.

#include "model/ClashConfig.h"
#include "model/Enums.h"
#include "model/OrderedMap.h"
#include "model/Record.h"
#include "model/SettingsProps.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

// One request to the core. `data` is null, a text, or a parameter record as JSON text (see
// actionData); `defaultValue` is what the waiting caller gets when no reply comes in time.
struct Action {
    ActionMethod method = ActionMethod::message;
    JsonValue data;
    JsonValue defaultValue;
    QString id;

    bool operator==(const Action&) const = default;
};
ORV_RECORD(Action, method, data, defaultValue, id)
ORV_RECORD_SPEC(Action, KeyCase::hyphen, { .field = "method", .required = true }, { .field = "id", .required = true })

// The core's reply to a request, and the carrier of its events (method `message`).
struct ActionResult {
    ActionMethod method = ActionMethod::message;
    JsonValue data;
    std::optional<QString> id;

    bool operator==(const ActionResult&) const = default;
};
ORV_RECORD(ActionResult, method, data, id)
ORV_RECORD_SPEC(ActionResult, KeyCase::hyphen, { .field = "method", .required = true })

// An unsolicited event: `data` is a log line, a delay or a finished request as an object, or
// the name of a provider that finished loading.
struct AppMessage {
    AppMessageType type = AppMessageType::log;
    JsonValue data;

    bool operator==(const AppMessage&) const = default;
};
ORV_RECORD(AppMessage, type, data)
ORV_RECORD_SPEC(AppMessage, KeyCase::hyphen, { .field = "type", .required = true })

// One delay-test result. `value`: none = never tested, 0 = test running, -1 = timed out,
// otherwise the delay in milliseconds.
struct Delay {
    QString name;
    QString url;
    std::optional<qint64> value;

    bool operator==(const Delay&) const = default;
};
ORV_RECORD(Delay, name, url, value)
ORV_RECORD_SPEC(Delay, KeyCase::hyphen, { .field = "name", .required = true }, { .field = "url", .required = true })

// Extra switches sent with a configuration.
struct ConfigExtendedParams {
    bool isPatch = false; // re-sent after a settings change rather than a profile applied
    OrderedMap<QString, QString> selectedMap;
    bool overrideDns = false;
    QString testUrl;

    bool operator==(const ConfigExtendedParams&) const = default;
};
ORV_RECORD(ConfigExtendedParams, isPatch, selectedMap, overrideDns, testUrl)
ORV_RECORD_SPEC(ConfigExtendedParams, KeyCase::hyphen)

// Applies a profile: the core loads the profile's file and patches it with `config`.
struct UpdateConfigParams {
    QString profileId; // empty when no profile is current
    ClashConfig config;
    ConfigExtendedParams params;

    bool operator==(const UpdateConfigParams&) const = default;
};
ORV_RECORD(UpdateConfigParams, profileId, config, params)
ORV_RECORD_SPEC(UpdateConfigParams, KeyCase::hyphen)

struct ChangeProxyParams {
    QString groupName;
    QString proxyName;

    bool operator==(const ChangeProxyParams&) const = default;
};
ORV_RECORD(ChangeProxyParams, groupName, proxyName)
ORV_RECORD_SPEC(ChangeProxyParams, KeyCase::hyphen)

struct UpdateGeoDataParams {
    QString geoType; // "MMDB", "ASN", "GeoIp" or "GeoSite"
    QString geoName; // the database file name
    bool operator==(const UpdateGeoDataParams&) const = default;
};
ORV_RECORD(UpdateGeoDataParams, geoType, geoName)
ORV_RECORD_SPEC(UpdateGeoDataParams, KeyCase::hyphen)

// The client state the core needs to know.
struct CoreState {
    VpnProps vpnProps;
    bool onlyStatisticsProxy = false;
    QString currentProfileName;
    QList<QString> bypassDomain;

    bool operator==(const CoreState&) const = default;
};
ORV_RECORD(CoreState, vpnProps, onlyStatisticsProxy, currentProfileName, bypassDomain)
ORV_RECORD_SPEC(CoreState, KeyCase::hyphen)

// A parameter record travels as its compact JSON text inside the request's "data", not as a
// nested object.
QString paramsText(const UpdateConfigParams& params);
QString paramsText(const ChangeProxyParams& params);
QString paramsText(const UpdateGeoDataParams& params);
QString paramsText(const CoreState& params);
// The "data" of a request that carries a text (a parameter record's text, a configuration to
// validate, a connection id, …).
JsonValue actionData(const QString& text);

// The request as one line of compact JSON, without the line break.
QString actionLine(const Action& action);

} // namespace orv
