/*
 * Turns lists of maps into keyed rows and serves their values to views by role. assign() gives
 * each row a key and passes the list to sync(), which updates the shown rows in place. data() and
 * roleNames() must keep the same numbering: the whole row first, then the named values in the
 * order of m_roles.
 */
#include "model/KeyedListModel.h"

#include <QHash>

namespace orv {

namespace {
constexpr int kWholeRow = Qt::UserRole;
} // namespace

KeyedListModel::KeyedListModel(QString key, QList<QByteArray> roles, QObject* parent)
    : KeyedRows<KeyedListRow>(parent)
    , m_key(std::move(key))
    , m_roles(std::move(roles))
{
}

void KeyedListModel::assign(const QList<QVariantMap>& rows)
{
    // The panel may send a key twice; each row is shown all the same, a repeat known by its
    // place among the rows of that key.
    QList<KeyedListRow> next;
    next.reserve(rows.size());
    QHash<QString, int> seen;
    for (const QVariantMap& row : rows) {
        QString key = row.value(m_key).toString();
        // Three rows with key "a" get "a", "a\n1" and "a\n2". Without the suffix sync() would drop
        // the repeats, as it keeps only the first row of a key.
        const int repeat = seen[key]++;
        if (repeat > 0)
            key += u'\n' + QString::number(repeat);
        next.append({std::move(key), row});
    }
    // Taken before sync() changes the rows, so moves and changed values alone do not emit
    // countChanged.
    const int before = count();
    sync(std::move(next));
    if (count() != before)
        emit countChanged();
}

QVariantMap KeyedListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).values : QVariantMap();
}

QList<QVariantMap> KeyedListModel::maps() const
{
    QList<QVariantMap> out;
    out.reserve(m_rows.size());
    for (const KeyedListRow& row : m_rows)
        out.append(row.values);
    return out;
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap& values = m_rows.at(index.row()).values;
    if (role == kWholeRow)
        return values;
    // kWholeRow + 1 gives 0, the first named role; built-in roles such as Qt::DisplayRole come out
    // negative and get an empty value.
    const qsizetype named = role - kWholeRow - 1;
    if (named >= 0 && named < m_roles.size())
        return values.value(QString::fromUtf8(m_roles.at(named)));
    return {};
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names{{kWholeRow, QByteArrayLiteral("modelData")}};
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        names.insert(kWholeRow + 1 + int(i), m_roles.at(i));
    return names;
}

} // namespace orv
