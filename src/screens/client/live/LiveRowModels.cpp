#include "screens/client/live/LiveRowModels.h"

#include "screens/client/live/LiveRules.h"

#include "model/EnumTable.h"

using namespace Qt::Literals::StringLiterals;

namespace orv {

void ConnectionRowModel::setConnections(const QList<Connection>& connections, const QDateTime& now)
{
    QList<ConnectionRow> next;
    next.reserve(connections.size());
    for (const Connection& c : connections)
        next.append({c.id, LiveRules::connectionTitle(c), LiveRules::sourceLine(c, now), c.chains, c});
    sync(std::move(next));
}

QVariant ConnectionRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConnectionRow& row = m_rows.at(index.row());
    switch (role) {
    case IdRole: return row.key;
    case TitleRole: return row.title;
    case SourceRole: return row.source;
    case ChainsRole: return row.chains;
    case ExtentRole: return m_extent ? m_extent(row.connection) : 0.0;
    default: return {};
    }
}

QHash<int, QByteArray> ConnectionRowModel::roleNames() const
{
    return {{IdRole, "connectionId"}, {TitleRole, "title"}, {SourceRole, "source"}, {ChainsRole, "chains"},
            {ExtentRole, "extent"}};
}

void LogRowModel::setLogs(const QList<Log>& logs)
{
    QList<LogRow> next;
    next.reserve(logs.size());
    for (const Log& log : logs) {
        const auto level = enumName(log.logLevel);
        next.append({QString::number(log.serial), log.payload.value_or(QString()), LiveRules::logTime(log.dateTime),
                     QString::fromLatin1(level.data(), qsizetype(level.size()))});
    }
    sync(std::move(next));
}

QVariant LogRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LogRow& row = m_rows.at(index.row());
    switch (role) {
    case PayloadRole: return row.payload;
    case TimeRole: return row.time;
    case LevelRole: return row.level;
    case ExtentRole: return m_extent ? m_extent(row.payload) : 0.0;
    default: return {};
    }
}

QHash<int, QByteArray> LogRowModel::roleNames() const
{
    return {{PayloadRole, "payload"}, {TimeRole, "time"}, {LevelRole, "level"}, {ExtentRole, "extent"}};
}

} // namespace orv
