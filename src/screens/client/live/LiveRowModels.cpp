/*
 * Turns connection and log records into rows and hands them to the views by role. Text that is
 * costly to make is carried from one list to the next: titles and start times in ConnectionFaces,
 * time texts in m_times. Both caches are rebuilt from the entries the current list used, so they
 * don't outgrow it. Connection rows arrive either plain, to be synced here, or with a script that
 * was prepared beforehand and is only played.
 */
#include "screens/client/live/LiveRowModels.h"

#include "screens/client/live/LiveRules.h"

#include "model/EnumTable.h"
#include "model/Worker.h"

using namespace Qt::Literals::StringLiterals;

namespace orv {

// Looks the id up in m_faces but files the result in m_next, so that endList() can tell which ids
// were used.
ConnectionRow ConnectionFaces::rowOf(const Connection& c, qint64 nowMs, const RelativeTimeTexts& texts)
{
    const Metadata& m = c.metadata;
    auto it = m_faces.constFind(c.id);
    Face face;
    // The title and the start time are reused together, and only while all four address fields are
    // equal; a change in one of them makes both anew.
    if (it != m_faces.constEnd() && it->network == m.network && it->host == m.host
        && it->destinationIP == m.destinationIP && it->destinationPort == m.destinationPort) {
        face = *it;
    } else {
        face = {m.network, m.host, m.destinationIP, m.destinationPort, LiveRules::connectionTitle(c),
                c.start.toMSecsSinceEpoch()};
    }
    // Depends on the current time, so it is made again for each row even when the face is reused.
    QString source = LiveRules::sourceLine(m.process, face.startMs, nowMs, texts);
    ConnectionRow row{c.id, face.title, std::move(source), c.chains, c};
    m_next.insert(c.id, std::move(face));
    return row;
}

void ConnectionFaces::endList()
{
    // After a list of A and B, a list of B and C leaves only B and C in m_faces, and m_next empty
    // for the next one.
    m_faces = std::exchange(m_next, {});
}

ConnectionRows connectionRows(const QList<Connection>& all, const QStringList& keywords, const QString& query,
                              ConnectionFaces faces, qint64 nowMs, const RelativeTimeTexts& texts)
{
    const LiveRules::ConnectionFilter filter(keywords, query);
    ConnectionRows out;
    out.rows.reserve(all.size());
    // Only matching connections reach rowOf(), so those filtered out lose their faces and get new
    // ones when the filter lets them through again.
    for (const Connection& c : all)
        if (filter.matches(c))
            out.rows.append(faces.rowOf(c, nowMs, texts));
    // Needed before the faces are handed on: rowOf() never looks in m_next, so the next list would
    // not find the new ones.
    faces.endList();
    out.faces = std::move(faces);
    return out;
}

void ConnectionRowModel::setConnections(const QList<Connection>& connections, const QDateTime& now)
{
    setRows(connectionRows(connections, {}, {}, m_faces, now.toMSecsSinceEpoch(), RelativeTimeTexts::current()));
}

bool ConnectionRowModel::showFiltered(const QList<Connection>& all, const QStringList& keywords, const QString& query)
{
    ConnectionRows built = connectionRows(all, keywords, query, m_faces, QDateTime::currentMSecsSinceEpoch(),
                                          RelativeTimeTexts::current());
    // Read before the rows are moved away.
    const bool none = built.rows.isEmpty();
    setRows(std::move(built));
    return none;
}

namespace {
// Fewer rows let go of than this are freed at once: handing them over would cost more.
constexpr qsizetype kFreedHere = 256;
} // namespace

void ConnectionRowModel::setRows(ConnectionRows built)
{
    // Puts back what takeFaces() took. In between the model has no faces, and rows built then
    // start from nothing.
    m_faces = std::move(built.faces);
    // connectionRows() sets no script, so rows built directly on the UI thread take this way.
    if (!built.script) {
        sync(std::move(built.rows));
        return;
    }
    // Not moved, as the script is still read below: 200 rows and 57 spent make 257 and go to a
    // worker, while 200 and 56 are freed here.
    play(*built.script);
    // Thousands of rows let go of are tens of thousands of strings to release: a worker's job.
    if (built.script->rows.size() + built.script->spent.size() > kFreedHere)
        releaseOnWorker(std::move(*built.script));
}

QVariant ConnectionRowModel::data(const QModelIndex& index, int role) const
{
    // Keeps m_rows.at() within range: an index that is invalid, out of date in its row or below a
    // parent reads as an empty value.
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

// Changes of 3 (title and source) give the title, source and extent roles. A change of the source
// alone gives 2 and only its own role, so passing time causes no new measuring.
QList<int> ConnectionRowModel::rolesOf(quint32 changes) const
{
    // A row's extent is measured from its title and chains.
    QList<int> roles;
    if (changes & ConnectionRow::TitleChange)
        roles << TitleRole;
    if (changes & ConnectionRow::SourceChange)
        roles << SourceRole;
    if (changes & ConnectionRow::ChainsChange)
        roles << ChainsRole;
    if (changes & (ConnectionRow::TitleChange | ConnectionRow::ChainsChange))
        roles << ExtentRole;
    return roles;
}

void LogRowModel::setLogs(const QList<Log>& logs)
{
    QList<LogRow> next;
    next.reserve(logs.size());
    QHash<quint64, QString> times;
    times.reserve(logs.size());
    for (const Log& log : logs) {
        const auto level = enumName(log.logLevel);
        // The serial identifies the line, so a line already shown keeps its time text without
        // another conversion.
        auto known = m_times.constFind(log.serial);
        const QString time = known != m_times.constEnd() ? *known : LiveRules::logTime(log.dateTime);
        times.insert(log.serial, time);
        next.append({QString::number(log.serial), log.payload.value_or(QString()), time,
                     QString::fromLatin1(level.data(), qsizetype(level.size()))});
    }
    // Replaced, not merged: after serials 1 to 3, a list of 2 to 4 leaves just 2 to 4.
    m_times = std::move(times);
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

// The flags combine: 5 (payload and level) gives the payload, extent and level roles.
QList<int> LogRowModel::rolesOf(quint32 changes) const
{
    // A row's extent is measured from its payload.
    QList<int> roles;
    if (changes & LogRow::PayloadChange)
        roles << PayloadRole << ExtentRole;
    if (changes & LogRow::TimeChange)
        roles << TimeRole;
    if (changes & LogRow::LevelChange)
        roles << LevelRole;
    return roles;
}

} // namespace orv
