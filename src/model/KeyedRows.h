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

    // A change worked out away from the model (on a worker, from a copy of the rows shown then):
    // the steps that bring the shown rows to a new list, in order, for the model to take with
    // play(). Rows found unchanged are not in it, so taking it costs the model only what changed.
    struct Script {
        enum Kind : quint8 { Remove, Insert, Move, Change };
        struct Step {
            Kind kind;
            qsizetype at; // Move: the place the row goes to
            qsizetype count; // Move: the row it takes
            quint32 changes = 0; // Change: what the rows show differently (see Row::changesFrom)
        };
        QList<Step> steps;
        // What the inserts and changes bring, in the order of the steps. After play() it holds
        // the rows replaced, and `spent` the rows removed: what is let go of, to be freed
        // wherever suits.
        QList<Row> rows;
        QList<Row> spent;
        qsizetype shown = 0; // the number of rows it starts from
    };
    // `shown` is a copy of the rows shown now (rows()); it is let go of before this returns, so
    // the model's own rows stay unshared.
    static Script script(QList<Row> shown, QList<Row> next)
    {
        Script out;
        out.shown = shown.size();
        QStringList shownKeys;
        shownKeys.reserve(shown.size());
        for (const Row& row : std::as_const(shown))
            shownKeys.append(row.key);
        Recorder recorder{out};
        edit(shown, next, plan(shownKeys, next), recorder);
        return out;
    }

protected:
    // `Row` has `key` (QString) and `changesFrom(const Row&)`: a mask of what a delegate shows
    // differently (0: nothing), which rolesOf() names as roles.
    void sync(QList<Row> next)
    {
        // The plan first: the order in which a call's arguments are made is the compiler's.
        const Plan rowsPlan = plan(keys(), next);
        Signaller signaller{*this};
        edit(m_rows, next, rowsPlan, signaller);
    }
    // Takes a script made from the rows shown now (and nothing else has changed them since).
    void play(Script& script)
    {
        Q_ASSERT(script.shown == m_rows.size());
        qsizetype taken = 0;
        for (const typename Script::Step& step : std::as_const(script.steps)) {
            const int first = int(step.at);
            switch (step.kind) {
            case Script::Remove:
                this->beginRemoveRows({}, first, int(step.at + step.count - 1));
                for (qsizetype k = step.at; k < step.at + step.count; ++k)
                    script.spent.append(std::move(m_rows[k]));
                m_rows.remove(step.at, step.count);
                this->endRemoveRows();
                break;
            case Script::Insert:
                this->beginInsertRows({}, first, int(step.at + step.count - 1));
                m_rows.insert(step.at, step.count, Row{});
                for (qsizetype k = step.at; k < step.at + step.count; ++k)
                    m_rows[k] = std::move(script.rows[taken++]);
                this->endInsertRows();
                break;
            case Script::Move:
                this->beginMoveRows({}, int(step.count), int(step.count), {}, first);
                m_rows.move(step.count, step.at);
                this->endMoveRows();
                break;
            case Script::Change:
                for (qsizetype k = step.at; k < step.at + step.count; ++k)
                    std::swap(m_rows[k], script.rows[taken++]);
                emit this->dataChanged(this->index(first), this->index(int(step.at + step.count - 1)),
                                       rolesOf(step.changes));
                break;
            }
        }
    }

    // The roles that read differently where a row's changesFrom() gave `changes`.
    virtual QList<int> rolesOf(quint32 changes) const = 0;

    // Tells the views that `roles` of every row may read differently now.
    void rolesChanged(const QList<int>& roles)
    {
        if (!m_rows.isEmpty())
            emit this->dataChanged(this->index(0), this->index(int(m_rows.size() - 1)), roles);
    }

    QList<Row> m_rows;

private:
    // Brings `rows` to `next` by the plan, a step at a time, telling `to` of each step as it is
    // made. Afterwards `next` holds what is let go of (incoming rows that matched what is shown,
    // and the rows shown before that were replaced).
    template <class To>
    static void edit(QList<Row>& rows, QList<Row>& next, const Plan& given, To& to)
    {
        Q_ASSERT(given.stays.size() == rows.size() && given.known.size() == next.size()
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
        // The rows that do not stay go first, a run at a time from the end.
        for (qsizetype end = rows.size(); end > 0;) {
            if (plan.stays.at(end - 1)) {
                --end;
                continue;
            }
            qsizetype begin = end - 1;
            while (begin > 0 && !plan.stays.at(begin - 1))
                --begin;
            to.remove(rows, begin, end - begin);
            end = begin;
        }

        // A run of changed rows is told at once, as long as they changed in the same way.
        qsizetype changedFrom = -1;
        quint32 changes = 0;
        const auto flushChanged = [&](qsizetype end) {
            if (changedFrom >= 0)
                to.changed(rows, changedFrom, end - changedFrom, changes);
            changedFrom = -1;
        };
        for (qsizetype i = 0; i < next.size(); ++i) {
            Row& wanted = next[i];
            if (i >= rows.size() || rows.at(i).key != wanted.key) {
                flushChanged(i);
                if (!plan.known.at(i)) {
                    // A run of new keys goes in at once.
                    qsizetype end = i + 1;
                    while (end < next.size() && !plan.known.at(end))
                        ++end;
                    to.insert(rows, i, next, end - i);
                    i = end - 1;
                    continue;
                }
                qsizetype from = i + 1;
                while (rows.at(from).key != wanted.key)
                    ++from;
                to.move(rows, from, i);
            }
            const quint32 rowChanges = wanted.changesFrom(rows.at(i));
            if (changedFrom >= 0 && rowChanges != changes)
                flushChanged(i);
            if (rowChanges != 0) {
                to.change(rows, i, wanted);
                if (changedFrom < 0) {
                    changedFrom = i;
                    changes = rowChanges;
                }
            }
        }
        flushChanged(rows.size());
    }

    // Makes each step on the model's rows, with the signals around it.
    struct Signaller {
        KeyedRows& model;
        void remove(QList<Row>& rows, qsizetype at, qsizetype count)
        {
            model.beginRemoveRows({}, int(at), int(at + count - 1));
            rows.remove(at, count);
            model.endRemoveRows();
        }
        void insert(QList<Row>& rows, qsizetype at, QList<Row>& next, qsizetype count)
        {
            model.beginInsertRows({}, int(at), int(at + count - 1));
            rows.insert(at, count, Row{});
            for (qsizetype k = at; k < at + count; ++k)
                rows[k] = std::move(next[k]);
            model.endInsertRows();
        }
        void move(QList<Row>& rows, qsizetype from, qsizetype to)
        {
            model.beginMoveRows({}, int(from), int(from), {}, int(to));
            rows.move(from, to);
            model.endMoveRows();
        }
        void change(QList<Row>& rows, qsizetype at, Row& wanted) { std::swap(rows[at], wanted); }
        void changed(QList<Row>&, qsizetype at, qsizetype count, quint32 changes)
        {
            emit model.dataChanged(model.index(int(at)), model.index(int(at + count - 1)), model.rolesOf(changes));
        }
    };
    // Makes each step on a copy of the rows and writes it down, with the rows it brings.
    struct Recorder {
        Script& script;
        void remove(QList<Row>& rows, qsizetype at, qsizetype count)
        {
            rows.remove(at, count);
            script.steps.append({Script::Remove, at, count});
        }
        void insert(QList<Row>& rows, qsizetype at, QList<Row>& next, qsizetype count)
        {
            rows.insert(at, count, Row{});
            for (qsizetype k = at; k < at + count; ++k) {
                rows[k] = next.at(k);
                script.rows.append(std::move(next[k]));
            }
            script.steps.append({Script::Insert, at, count});
        }
        void move(QList<Row>& rows, qsizetype from, qsizetype to)
        {
            rows.move(from, to);
            script.steps.append({Script::Move, to, from});
        }
        void change(QList<Row>& rows, qsizetype at, Row& wanted)
        {
            rows[at] = wanted;
            script.rows.append(std::move(wanted));
        }
        void changed(QList<Row>&, qsizetype at, qsizetype count, quint32 changes)
        {
            script.steps.append({Script::Change, at, count, changes});
        }
    };
};

} // namespace orv
