/*
 * Mirrors the stored profiles as list rows by editing them in place, so an attached view sees
 * single inserts, moves and removals. follow() is the one writer: it keeps the profiles, the
 * current id and a clock reading, and data() answers from those three. Whoever owns the model
 * calls follow() again with the whole list after a change.
 */
#include "screens/client/profiles/ProfileRows.h"

#include "model/DateTimeExtension.h"
#include "screens/client/profiles/ProfileRules.h"

#include <QStringList>

namespace orv {

int ProfileRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_profiles.size());
}

QVariant ProfileRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_profiles.size())
        return {};
    const Profile& p = m_profiles[index.row()];
    // The numeric roles read this default when a profile has no subscription info, so HasInfoRole
    // is what tells real figures from defaults.
    const SubscriptionInfo info = p.subscriptionInfo.value_or(SubscriptionInfo{});
    switch (role) {
    case IdRole: return p.id;
    case TitleRole: return orv::profiles::titleOf(p);
    case IsUrlRole: return !p.url.isEmpty();
    case IsUpdatingRole: return p.isUpdating;
    case SelectedRole: return m_currentId && *m_currentId == p.id;
    case HasInfoRole: return !p.url.isEmpty() && p.subscriptionInfo.has_value();
    case UploadRole: return double(info.upload);
    case DownloadRole: return double(info.download);
    case TotalRole: return double(info.total);
    case ExpireRole: return double(info.expire);
    case AgeRole: return p.lastUpdateDate ? DateTimeExtension::lastUpdateTimeDesc(*p.lastUpdateDate, m_now) : QString();
    default: return {};
    }
}

QHash<int, QByteArray> ProfileRows::roleNames() const
{
    return {{IdRole, "profileId"}, {TitleRole, "title"}, {IsUrlRole, "isUrl"}, {IsUpdatingRole, "isUpdating"},
            {SelectedRole, "isCurrent"}, {HasInfoRole, "hasInfo"}, {UploadRole, "upload"},
            {DownloadRole, "download"}, {TotalRole, "total"}, {ExpireRole, "expire"}, {AgeRole, "age"}};
}

void ProfileRows::follow(const QList<Profile>& target, const std::optional<QString>& currentId, const QDateTime& now)
{
    m_now = now;
    // Replaced before any row signal, since a view may call data() from inside one; the old id is
    // kept for the selection check below.
    const std::optional<QString> oldCurrent = std::exchange(m_currentId, currentId);
    QStringList wanted;
    for (const Profile& p : target)
        wanted.append(p.id);
    // Rows whose profile is gone, last first.
    for (int i = int(m_profiles.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(m_profiles[i].id)) {
            beginRemoveRows({}, i, i);
            m_profiles.removeAt(i);
            endRemoveRows();
        }
    }
    // Before each pass rows 0 to i-1 already match the target. Rows A, B, C with target C, A, D: B
    // was removed above, C moves from 1 to 0, A stays, D is inserted at 2.
    for (int i = 0; i < target.size(); ++i) {
        int at = -1;
        for (int j = i; j < m_profiles.size(); ++j)
            if (m_profiles[j].id == target[i].id)
                at = j;
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_profiles.insert(i, target[i]);
            endInsertRows();
            continue;
        }
        if (at != i) {
            // The search began at i, so the row only ever moves up and i needs no adjustment as
            // the destination.
            beginMoveRows({}, at, at, {}, i);
            m_profiles.move(at, i);
            endMoveRows();
        }
        // The selection is not part of Profile, so comparing profiles would miss it. When the
        // current one goes from A to B, just those two rows differ here.
        const bool selectionMoved = (oldCurrent == target[i].id) != (currentId == target[i].id);
        if (!(m_profiles[i] == target[i]) || selectionMoved) {
            m_profiles[i] = target[i];
            emit dataChanged(index(i), index(i));
        }
    }
}

} // namespace orv
