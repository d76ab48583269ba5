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
#include <QStringList>

#include <utility>

namespace orv {

template <class Row>
class KeyedRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row>& rows() const { return m_rows; }

public:
    // Which rows of a change stay and which incoming keys are already shown. Working it out
    // hashes every key twice; it needs no model, so a worker may do it from the keys shown.
    // Keys come from outside (the core's connection ids), so a list may repeat one: the first
    // row of a key wins, in the incoming list and among the rows shown alike.
    struct Plan {
        QList<bool> stays; // per shown row: its key comes again (and no earlier shown row has it)
        QList<bool> known; // per incoming row: its key is shown now
        QList<bool> repeated; // per incoming row: an earlier incoming row has its key
    };
    static Plan plan(const QStringList& shownKeys, const QList<Row>& next)
    {
        Plan out;
        QSet<QString> nextKeys;
        nextKeys.reserve(next.size());
        out.repeated.reserve(next.size());
        for (const Row& row : next) {
            const qsizetype before = nextKeys.size();
            nextKeys.insert(row.key);
            out.repeated.append(nextKeys.size() == before);
        }
        QSet<QString> shown;
        shown.reserve(shownKeys.size());
        out.stays.reserve(shownKeys.size());
        for (const QString& key : shownKeys) {
            const qsizetype before = shown.size();
            shown.insert(key);
            out.stays.append(shown.size() != before && nextKeys.contains(key));
        }
        out.known.reserve(next.size());
        for (const Row& row : next)
            out.known.append(shown.contains(row.key));
        return out;
    }
    QStringList keys() const
    {
        QStringList out;
        out.reserve(m_rows.size());
        for (const Row& row : m_rows)
            out.append(row.key);
        return out;
    }

protected:
    // `Row` has `key` (QString) and `operator==` over what a delegate shows.
    void sync(QList<Row> next)
    {
        // The plan first: the order in which a call's arguments are made is the compiler's.
        const Plan rowsPlan = plan(keys(), next);
        sync(std::move(next), rowsPlan);
    }
    // With the plan of the rows shown now.
    void sync(QList<Row> next, const Plan& given)
    {
        Q_ASSERT(given.stays.size() == m_rows.size() && given.known.size() == next.size()
                 && given.repeated.size() == next.size());
        Plan plan = given;
        if (plan.repeated.contains(true)) {
            qsizetype kept = 0;
            for (qsizetype i = 0; i < next.size(); ++i) {
                if (plan.repeated.at(i))
                    continue;
                if (kept != i) {
                    next[kept] = std::move(next[i]);
                    plan.known[kept] = plan.known.at(i);
                }
                ++kept;
            }
            next.resize(kept);
            plan.known.resize(kept);
            plan.repeated.fill(false, kept);
        }
        removeGone(plan.stays);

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
                if (!plan.known.at(i)) {
                    // A run of new keys goes in at once.
                    qsizetype end = i + 1;
                    while (end < next.size() && !plan.known.at(end))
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
    // Removes the rows that do not stay, a run at a time from the end.
    void removeGone(const QList<bool>& stays)
    {
        qsizetype end = m_rows.size();
        while (end > 0) {
            if (stays.at(end - 1)) {
                --end;
                continue;
            }
            qsizetype begin = end - 1;
            while (begin > 0 && !stays.at(begin - 1))
                --begin;
            this->beginRemoveRows({}, int(begin), int(end - 1));
            m_rows.remove(begin, end - begin);
            this->endRemoveRows();
            end = begin;
        }
    }
};

} // namespace orv
