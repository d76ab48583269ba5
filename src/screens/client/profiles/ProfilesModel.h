#pragma once

// The profiles page: its cards (rows that follow the stored profiles in place), the grid's
// columns, the card actions (select, sync, export, delete after a confirmation), the download
// of every subscription profile at once with one dialog of the failures, the order from the
// sort sheet, and the panel subscription imported as a profile when the page is created and
// every 15 minutes while it exists.

#include "model/Profile.h"
#include "model/TimerSource.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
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

class ProfilesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orv::ProfileRows* rows READ rows CONSTANT)
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)

public:
    static constexpr Millis kImportInterval{15 * 60 * 1000};

    explicit ProfilesModel(QObject* parent = nullptr);
    ~ProfilesModel() override;

    ProfileRows* rows() { return &m_rows; }
    int columns() const { return m_columns; }
    bool empty() const { return m_rows.rowCount() == 0; }
    bool importing() const { return m_importing; }

    // Created: the import once, then the 15-minute check.
    Q_INVOKABLE void start();
    // Gone: the timer stops; a running import completes.
    Q_INVOKABLE void dispose();

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void updateAll();
    Q_INVOKABLE void sync(const QString& id);
    Q_INVOKABLE void exportFile(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    // The sort sheet: the stored profiles as {id, title}, and the order it confirms.
    Q_INVOKABLE QVariantList sortItems() const;
    Q_INVOKABLE void applyOrder(const QStringList& ids);

    QCoro::Task<> importConfig();
    QCoro::Task<> checkSubscription();
    QCoro::Task<> runUpdateAll();
    QCoro::Task<> runSync(QString id);
    QCoro::Task<> runExport(QString id);
    QCoro::Task<> runRemove(QString id);

signals:
    void columnsChanged();
    void emptyChanged();
    void importingChanged();

private:
    void refresh();
    void armTimer();
    std::optional<Profile> stored(const QString& id) const;
    void setImporting(bool value);

    ProfileRows m_rows;
    int m_columns = 1;
    bool m_importing = false;
    bool m_active = true;
    bool m_started = false;
    std::optional<TimerSource::Id> m_timer;
};

// Stores the copy only while a profile of that id is still stored, so a late answer never
// brings a deleted profile back.
void storeIfPresent(class ProfileActions& actions, const Profile& profile);

} // namespace orv
