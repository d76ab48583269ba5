/*
 * Holds rows as string-keyed maps and serves them to views through one role per key, numbered by
 * the key's place in the list given at construction. Changed values are written first and
 * announced after, while inserts and removals are bracketed by the begin and end calls that the Qt
 * model contract demands.
 */
#include "screens/panel/support/SupportRows.h"

namespace orv {

SupportRows::SupportRows(QList<QByteArray> keys, QObject* parent) : QAbstractListModel(parent), m_keys(std::move(keys)) {}

void SupportRows::assign(const QList<QVariantMap>& rows)
{
    const qsizetype before = m_rows.size();
    // With 5 rows held and 3 given, rows 0 to 2 are compared and 3 to 4 removed; with 3 held and 5
    // given, 3 to 4 are inserted.
    const int kept = int(std::min(rows.size(), m_rows.size()));
    for (int i = 0; i < kept; ++i) {
        if (m_rows[i] == rows[i])
            continue;
        m_rows[i] = rows[i];
        emit dataChanged(index(i), index(i));
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), int(rows.size()) - 1);
        m_rows.append(rows.mid(m_rows.size()));
        endInsertRows();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size()) - 1);
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    if (m_rows.size() != before)
        emit countChanged();
}

void SupportRows::setValue(int row, const QByteArray& key, const QVariant& value)
{
    if (row < 0 || row >= m_rows.size() || !m_keys.contains(key))
        return;
    const QString name = QString::fromLatin1(key);
    if (m_rows[row].value(name) == value)
        return;
    m_rows[row].insert(name, value);
    // The third key has index 2, so its role is Qt::UserRole + 3; data() and roleNames() use the
    // same offset and must change together with this.
    const int role = Qt::UserRole + 1 + int(m_keys.indexOf(key));
    emit dataChanged(index(row), index(row), {role});
}

int SupportRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SupportRows::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int key = role - Qt::UserRole - 1;
    if (key < 0 || key >= m_keys.size())
        return {};
    return m_rows[index.row()].value(QString::fromLatin1(m_keys[key]));
}

QHash<int, QByteArray> SupportRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_keys.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_keys[i]);
    return names;
}

} // namespace orv
