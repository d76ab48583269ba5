#pragma once

// One row of the geo-data page: the database's address in the core-configuration overrides,
// its file in the home folder (size and age; none while unknown or unreadable), the address
// edit with its check, and the fetch through the core. A fetch right after an edit first sends
// the configuration push still waiting for its debounce, so the core fetches the new address.

#include "screens/settings/app/SettingsPageModel.h"

#include "model/ViewState.h"

namespace orv {

class GeoDataItemModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    // The row's place on the page: GeoIp, GeoSite, MMDB, ASN.
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY itemChanged)
    Q_PROPERTY(QString label READ label NOTIFY itemChanged)
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
    Q_PROPERTY(QString defaultUrl READ defaultUrl NOTIFY itemChanged)
    // Size and age; empty until the file has been read (and while it cannot be).
    Q_PROPERTY(QString fileDesc READ fileDesc NOTIFY fileDescChanged)
    Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY isUpdatingChanged)

public:
    explicit GeoDataItemModel(QObject* parent = nullptr);

    static QList<GeoItem> pageItems();

    int index() const { return m_index; }
    void setIndex(int index);
    QString label() const { return m_item.label; }
    QString url() const;
    QString defaultUrl() const;
    QString fileDesc() const { return m_fileDesc; }
    bool isUpdating() const { return m_updating > 0; }

    // Reads the file line again.
    Q_INVOKABLE void refreshFile();
    QCoro::Task<> readFile();
    // The "Sync" chip.
    Q_INVOKABLE void sync();
    QCoro::Task<> handleSync();
    // The address dialog's result: stored when it is a new address that passes the check,
    // else a message titled with the label. Nothing for an address equal to the current one.
    Q_INVOKABLE void updateUrl(const QString& value);

    // "1.5 MB  ·  3 Days Ago".
    static QString describe(const FileInfo& info, const QDateTime& now);

signals:
    void itemChanged();
    void urlChanged();
    void fileDescChanged();
    void isUpdatingChanged();

protected:
    void follow() override;

private:
    void changeUpdating(int delta);

    int m_index = -1;
    GeoItem m_item;
    QString m_url;
    QString m_fileDesc;
    int m_updating = 0;
    quint64 m_read = 0;
};

} // namespace orv
