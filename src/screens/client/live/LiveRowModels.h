#pragma once

// The rows of the live lists: connections (and requests, which are connection records) by id,
// log lines by their identity. A row's extent, where the list has fixed extents, is asked of
// the page's height cache only when a delegate reads it, so rows that are never shown are never
// measured.

#include "model/KeyedRows.h"

#include "model/Connection.h"
#include "model/DateTimeExtension.h"
#include "model/Log.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace orv {

struct ConnectionRow {
    QString key; // the connection's id
    QString title;
    QString source;
    QStringList chains;
    Connection connection;

    enum Change : quint32 { TitleChange = 1, SourceChange = 2, ChainsChange = 4 };
    // What the row shows differently from `o` (of the same key); the byte counters change every
    // second and are not shown.
    quint32 changesFrom(const ConnectionRow& o) const
    {
        return (title != o.title ? quint32(TitleChange) : 0u) | (source != o.source ? quint32(SourceChange) : 0u)
             | (chains != o.chains ? quint32(ChainsChange) : 0u);
    }
};

// What connection rows keep between lists, per id: the title (with the address fields it was
// built from) and the start in epoch milliseconds. A new list then builds titles and converts
// start times (a time-zone look-up each) only for ids it has not seen. Plain values: a worker
// may build rows with a copy.
class ConnectionFaces {
public:
    ConnectionRow rowOf(const Connection& connection, qint64 nowMs, const RelativeTimeTexts& texts);
    // The ids not asked for since the last call are forgotten.
    void endList();

private:
    struct Face {
        QString network, host, destinationIP, destinationPort;
        QString title;
        qint64 startMs = 0;
    };
    QHash<QString, Face> m_faces;
    QHash<QString, Face> m_next;
};

// The rows of the connections that pass the filter, in their order, with the faces they used.
struct ConnectionRows {
    QList<ConnectionRow> rows;
    ConnectionFaces faces;
    // Worked out along with the rows, from the rows shown when they were asked for; it then
    // holds the rows (and `rows` is empty).
    std::optional<KeyedRows<ConnectionRow>::Script> script;
};
// Runs on any thread; `texts` must not change meanwhile (see LiveRules::FixedTimeTexts).
ConnectionRows connectionRows(const QList<Connection>& all, const QStringList& keywords, const QString& query,
                              ConnectionFaces faces, qint64 nowMs, const RelativeTimeTexts& texts);

class ConnectionRowModel final : public KeyedRows<ConnectionRow> {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SourceRole, ChainsRole, ExtentRole };
    using Extent = std::function<double(const Connection&)>;

    explicit ConnectionRowModel(QObject* parent = nullptr) : KeyedRows(parent) {}

    void setConnections(const QList<Connection>& connections, const QDateTime& now);
    // The connections that pass the filter, now; true when none does.
    bool showFiltered(const QList<Connection>& all, const QStringList& keywords, const QString& query);
    // Rows built elsewhere (perhaps on a worker) with takeFaces(); a script must have been made
    // from the rows shown now.
    void setRows(ConnectionRows built);
    const ConnectionFaces& faces() const { return m_faces; }
    // For a worker: the faces go with it (and what it forgets is freed there).
    ConnectionFaces takeFaces() { return std::exchange(m_faces, {}); }
    // Without one the extent reads 0 (the list lays its rows out itself).
    void setExtent(Extent extent) { m_extent = std::move(extent); }
    void extentsChanged() { rolesChanged({ExtentRole}); }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<int> rolesOf(quint32 changes) const override;

private:
    Extent m_extent;
    ConnectionFaces m_faces;
};

struct LogRow {
    QString key; // the line's identity: equal texts are still different lines
    QString payload;
    QString time;
    QString level;

    enum Change : quint32 { PayloadChange = 1, TimeChange = 2, LevelChange = 4 };
    quint32 changesFrom(const LogRow& o) const
    {
        return (payload != o.payload ? quint32(PayloadChange) : 0u) | (time != o.time ? quint32(TimeChange) : 0u)
             | (level != o.level ? quint32(LevelChange) : 0u);
    }
};

class LogRowModel final : public KeyedRows<LogRow> {
    Q_OBJECT

public:
    enum Role { PayloadRole = Qt::UserRole + 1, TimeRole, LevelRole, ExtentRole };
    using Extent = std::function<double(const QString& payload)>;

    explicit LogRowModel(QObject* parent = nullptr) : KeyedRows(parent) {}

    void setLogs(const QList<Log>& logs);
    void setExtent(Extent extent) { m_extent = std::move(extent); }
    void extentsChanged() { rolesChanged({ExtentRole}); }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<int> rolesOf(quint32 changes) const override;

private:
    Extent m_extent;
    // Time texts by line: each conversion to local time looks the time zone up.
    QHash<quint64, QString> m_times;
};

} // namespace orv

// Rows hold only implicitly shared texts and plain values, so a list moves them as bytes when it
// makes room (the connections list drops rows at its front and adds at its end every second).
Q_DECLARE_TYPEINFO(orv::ConnectionRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(orv::LogRow, Q_RELOCATABLE_TYPE);
