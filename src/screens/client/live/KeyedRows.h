#pragma once

// A list model whose rows are known by a key. A new list is brought in place: rows whose key
// went are removed, new keys are inserted, moved keys are moved, and a row that keeps its key
// keeps its delegate (only a change of what it shows is reported). A reset would scroll the
// view back and rebuild every delegate, once a second on the connections page.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

namespace orv {

template <class Row>
class KeyedRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row>& rows() const { return m_rows; }

protected:
    // `Row` has `key` (QString) and `operator==` over what a delegate shows.
    void sync(QList<Row> next)
    {
        QSet<QString> nextKeys;
        nextKeys.reserve(next.size());
        for (const Row& row : next)
            nextKeys.insert(row.key);
        removeWhere([&](const Row& row) { return !nextKeys.contains(row.key); });

        QSet<QString> present;
        present.reserve(m_rows.size());
        for (const Row& row : std::as_const(m_rows))
            present.insert(row.key);
        qsizetype changedFrom = -1;
        const auto flushChanged = [&](qsizetype end) {
            if (changedFrom >= 0)
                emit this->dataChanged(this->index(int(changedFrom)), this->index(int(end - 1)));
            changedFrom = -1;
        };
        for (qsizetype i = 0; i < next.size(); ++i) {
            Row& wanted = next[i];
            if (i >= m_rows.size() || m_rows.at(i).key != wanted.key) {
                flushChanged(i);
                if (!present.contains(wanted.key)) {
                    // A run of new keys goes in at once.
                    qsizetype end = i + 1;
                    while (end < next.size() && !present.contains(next.at(end).key))
                        ++end;
                    this->beginInsertRows({}, int(i), int(end - 1));
                    for (qsizetype k = i; k < end; ++k)
                        m_rows.insert(k, std::move(next[k]));
                    this->endInsertRows();
                    i = end - 1;
                    continue;
                }
                qsizetype from = i + 1;
                while (m_rows.at(from).key != wanted.key)
                    ++from;
                this->beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                this->endMoveRows();
            }
            if (!(m_rows.at(i) == wanted)) {
                m_rows[i] = std::move(wanted);
                if (changedFrom < 0)
                    changedFrom = i;
            } else {
                flushChanged(i);
            }
        }
        flushChanged(m_rows.size());
    }

    // Tells the views that `roles` of every row may read differently now.
    void rolesChanged(const QList<int>& roles)
    {
        if (!m_rows.isEmpty())
            emit this->dataChanged(this->index(0), this->index(int(m_rows.size() - 1)), roles);
    }

    QList<Row> m_rows;

private:
    template <class Pred>
    void removeWhere(Pred gone)
    {
        qsizetype end = m_rows.size();
        while (end > 0) {
            if (!gone(m_rows.at(end - 1))) {
                --end;
                continue;
            }
            qsizetype begin = end - 1;
            while (begin > 0 && gone(m_rows.at(begin - 1)))
                --begin;
            this->beginRemoveRows({}, int(begin), int(end - 1));
            m_rows.remove(begin, end - begin);
            this->endRemoveRows();
            end = begin;
        }
    }
};

} // namespace orv
