/*
 * Builds profiles and subscription figures and searches lists of profiles that the caller holds.
 * Nothing here keeps state between calls: the functions read what they are given and return new
 * values. The lists passed in are the only knowledge of other profiles, so the answers are as
 * current as those lists.
 */
#include "model/Profile.h"

#include "model/RecordCodec.h"

namespace orv {

ORV_RECORD_IMPL(SubscriptionInfo)
ORV_RECORD_IMPL(Profile)

SubscriptionInfo SubscriptionInfo::formHString(const std::optional<QString>& header)
{
    SubscriptionInfo info;
    if (!header)
        return info;
    for (const auto& part : header->split(QLatin1Char(';'))) {
        // Only the piece after the first "=" is read: "total=5=6" gives 5. A repeated key takes
        // its last value, and an unreadable one sets the field back to 0.
        const auto pieces = part.trimmed().split(QLatin1Char('='));
        if (pieces.size() < 2)
            continue;
        // The key is compared as it stands: "upload =1" names no field.
        const auto& key = pieces[0];
        bool ok = false;
        const qint64 value = pieces[1].trimmed().toLongLong(&ok);
        if (key == QLatin1String("upload"))
            info.upload = ok ? value : 0;
        else if (key == QLatin1String("download"))
            info.download = ok ? value : 0;
        else if (key == QLatin1String("total"))
            info.total = ok ? value : 0;
        else if (key == QLatin1String("expire"))
            info.expire = ok ? value : 0;
    }
    return info;
}

Profile Profile::normal(std::optional<QString> label, QString url, const QStringList& idsInUse)
{
    qint64 id = QDateTime::currentMSecsSinceEpoch();
    // With "1000" and "1001" in use at time 1000, the new id is "1002".
    while (idsInUse.contains(QString::number(id)))
        ++id;
    Profile profile;
    profile.id = QString::number(id);
    profile.label = std::move(label);
    profile.url = std::move(url);
    profile.autoUpdateDuration = std::chrono::hours(24);
    return profile;
}

std::optional<Profile> ProfilesExt::getProfile(const QList<Profile>& profiles,
                                               const std::optional<QString>& profileId)
{
    if (!profileId)
        return std::nullopt;
    for (const auto& profile : profiles)
        if (profile.id == *profileId)
            return profile;
    return std::nullopt;
}

Profile ProfilesExt::keepChoices(Profile fresh, const QList<Profile>& stored, const std::optional<QString>& currentId)
{
    const Profile* replaced = nullptr;
    for (const auto& profile : stored) {
        // A profile without a URL is passed over even when it is current, so an address match can
        // still be found.
        if (profile.url.isEmpty())
            continue;
        // The current subscription ends the search and overrides an address match found earlier in
        // the list.
        if (currentId && profile.id == *currentId) {
            replaced = &profile;
            break;
        }
        if (!replaced && profile.url == fresh.url)
            replaced = &profile;
    }
    if (!replaced)
        return fresh;
    // The id, label, update time and subscription figures stay those of the fresh profile.
    fresh.selectedMap = replaced->selectedMap;
    fresh.unfoldSet = replaced->unfoldSet;
    fresh.currentGroupName = replaced->currentGroupName;
    fresh.autoUpdate = replaced->autoUpdate;
    fresh.autoUpdateDuration = replaced->autoUpdateDuration;
    return fresh;
}

} // namespace orv
