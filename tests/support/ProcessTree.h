#pragma once

// What /proc tells about a process the test started: its command line and its core child.

#include <QFile>
#include <QString>
#include <QStringList>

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

} // namespace orvtest
