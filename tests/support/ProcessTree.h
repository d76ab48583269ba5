#pragma once

// What /proc tells about a process the test started: its command line, its core child and
// everything it started.

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace orvtest {

// The arguments a process was started with; empty once it is gone.
inline QStringList commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& part : file.readAll().split('\0'))
        if (!part.isEmpty())
            out.append(QString::fromLocal8Bit(part));
    return out;
}

// The core among a process's children, 0 while it has none.
inline qint64 coreChild(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& id : children.readAll().trimmed().split(' ')) {
        const QStringList args = commandLine(id.toLongLong());
        if (!args.isEmpty() && args.first().endsWith(QStringLiteral("/TarnvikCore")))
            return id.toLongLong();
    }
    return 0;
}

// Every process descending from a process, with its name as the kernel keeps it (at most 15
// characters): children of all its threads, their children, and so on.
inline QList<std::pair<qint64, QString>> descendants(qint64 pid)
{
    QList<std::pair<qint64, QString>> out;
    QList<qint64> open{pid};
    while (!open.isEmpty()) {
        const qint64 parent = open.takeFirst();
        const QString tasks = QStringLiteral("/proc/%1/task").arg(parent);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + u'/' + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& id : children.readAll().simplified().split(' ')) {
                if (id.isEmpty())
                    continue;
                QFile comm(QStringLiteral("/proc/%1/comm").arg(id.toLongLong()));
                const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
                out.append({id.toLongLong(), name});
                open.append(id.toLongLong());
            }
        }
    }
    return out;
}

} // namespace orvtest
