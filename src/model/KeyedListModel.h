#pragma once

// A list a page shows, as a model whose rows are known by a key: a new list is brought in
// place (see KeyedRows), so a refresh keeps the view where it is and each delegate that stays.
// Roles: one per named value of a row, and `modelData`, the whole row as a map, for
// delegates that read several values of it.

#include "model/KeyedRows.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace orv {

struct KeyedListRow {
    QString key;
    QVariantMap values;
    quint32 changesFrom(const KeyedListRow& shown) const { return values == shown.values ? 0 : 1; }
};

class KeyedListModel final : public KeyedRows<KeyedListRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `key` names the value that tells rows apart; `roles` the values delegates read by name.
    KeyedListModel(QString key, QList<QByteArray> roles, QObject* parent = nullptr);

    void assign(const QList<QVariantMap>& rows);
    int count() const { return rowCount(); }
    // The row as a map; an empty map past the end.
    Q_INVOKABLE QVariantMap get(int row) const;
    QList<QVariantMap> maps() const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    QList<int> rolesOf(quint32) const override { return {}; }

private:
    QString m_key;
    QList<QByteArray> m_roles;
};

} // namespace orv
