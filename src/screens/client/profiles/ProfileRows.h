#pragma once

// The profiles page's cards: rows that follow the stored profiles in place (moved, inserted and
// removed, never reset), with the current one marked and each row's age against the clock.

#include "model/Profile.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ProfileRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the profiles page")
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, IsUrlRole, IsUpdatingRole, SelectedRole, HasInfoRole,
                UploadRole, DownloadRole, TotalRole, ExpireRole, AgeRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to this list, moving, inserting and removing rows rather than resetting.
    void follow(const QList<Profile>& profiles, const std::optional<QString>& currentId, const QDateTime& now);
    const QList<Profile>& profiles() const { return m_profiles; }

private:
    QList<Profile> m_profiles;
    std::optional<QString> m_currentId;
    QDateTime m_now;
};

} // namespace orv
