#pragma once

// The rows of the live lists: connections (and requests, which are connection records) by id,
// log lines by their identity. A row's extent, where the list has fixed extents, is asked of
// the page's height cache only when a delegate reads it, so rows that are never shown are never
// measured.

#include "screens/client/live/KeyedRows.h"

#include "model/Connection.h"
#include "model/Log.h"

#include <QStringList>

#include <functional>

namespace orv {

struct ConnectionRow {
    QString key; // the connection's id
    QString title;
    QString source;
    QStringList chains;
    Connection connection;

    // What the row shows; the byte counters change every second and are not shown.
    bool operator==(const ConnectionRow& o) const
    {
        return key == o.key && title == o.title && source == o.source && chains == o.chains;
    }
};

class ConnectionRowModel final : public KeyedRows<ConnectionRow> {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SourceRole, ChainsRole, ExtentRole };
    using Extent = std::function<double(const Connection&)>;

    explicit ConnectionRowModel(QObject* parent = nullptr) : KeyedRows(parent) {}

    void setConnections(const QList<Connection>& connections, const QDateTime& now);
    // Without one the extent reads 0 (the list lays its rows out itself).
    void setExtent(Extent extent) { m_extent = std::move(extent); }
    void extentsChanged() { rolesChanged({ExtentRole}); }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    Extent m_extent;
};

struct LogRow {
    QString key; // the line's identity: equal texts are still different lines
    QString payload;
    QString time;
    QString level;

    bool operator==(const LogRow& o) const
    {
        return key == o.key && payload == o.payload && time == o.time && level == o.level;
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

private:
    Extent m_extent;
};

} // namespace orv
