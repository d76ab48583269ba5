#pragma once

// The rows of a support list (notices, tickets, a ticket's messages) as QML reads them: one
// role per key. A new list is taken over in place: rows that stay are changed where they
// differ and only the tail is inserted or removed, so a refresh never scrolls the view back.

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orv {

class SupportRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the support view-models")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit SupportRows(QList<QByteArray> keys, QObject* parent = nullptr);

    void assign(const QList<QVariantMap>& rows);
    // Changes one value of one row; nothing for a row or key that is not there.
    void setValue(int row, const QByteArray& key, const QVariant& value);
    const QList<QVariantMap>& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }
    Q_INVOKABLE QVariantMap get(int row) const { return m_rows.value(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QByteArray> m_keys;
    QList<QVariantMap> m_rows;
};

} // namespace orv
