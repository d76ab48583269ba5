#pragma once

// Profiles (one proxy-configuration document each) and the figures of their subscriptions.

#include "model/OrderedMap.h"
#include "model/OrderedSet.h"
#include "model/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace orv {

struct SubscriptionInfo {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0; // Unix seconds; 0 means none

    // Parses a "subscription-userinfo" header ("upload=1; download=2; total=3; expire=4");
    // none, unknown keys and unreadable values give zeros.
    static SubscriptionInfo formHString(const std::optional<QString>& header);

    bool operator==(const SubscriptionInfo&) const = default;
};
ORV_RECORD(SubscriptionInfo, upload, download, total, expire)

struct Profile {
    QString id;
    std::optional<QString> label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    std::chrono::microseconds autoUpdateDuration{0};
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    OrderedMap<QString, QString> selectedMap; // group name → chosen proxy
    OrderedSet<QString> unfoldSet;            // groups shown unfolded
    bool isUpdating = false;                  // runtime only, never stored

    // A new profile whose id is the current time in milliseconds; an id already in use is
    // counted up until it is free, so two profiles made in one millisecond stay apart.
    static Profile normal(std::optional<QString> label = std::nullopt, QString url = {},
                          const QStringList& idsInUse = {});

    bool operator==(const Profile&) const = default;
};
ORV_RECORD(Profile, id, label, currentGroupName, url, lastUpdateDate, autoUpdateDuration, subscriptionInfo,
           autoUpdate, selectedMap, unfoldSet, isUpdating)
ORV_RECORD_SPEC(Profile, KeyCase::field, {.field = "id", .required = true},
                {.field = "autoUpdateDuration", .required = true}, {.field = "isUpdating", .skip = true})

namespace ProfilesExt {
// The first profile with this id.
std::optional<Profile> getProfile(const QList<Profile>& profiles, const std::optional<QString>& profileId);
// A subscription downloaded again as a new profile keeps what the user chose in the one it
// replaces (the current profile when it is a subscription, else the first of the same address):
// the proxy of each group, the unfolded groups, the group shown and how it updates itself.
Profile keepChoices(Profile fresh, const QList<Profile>& stored, const std::optional<QString>& currentId);
} // namespace ProfilesExt

} // namespace orv
