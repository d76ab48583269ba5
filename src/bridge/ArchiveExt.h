#pragma once

// The backup archive: entries collected in memory, then encoded as ZIP (and read back) with
// libzip. Runs in the backup's background worker; nothing here touches the event loop.

#include "model/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace orv {

class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class Archive {
public:
    struct Entry {
        QString name;
        QByteArray bytes;
        bool operator==(const Entry&) const = default;
    };

    void addFile(const QString& name, const QByteArray& bytes) { m_entries.append({name, bytes}); }
    const QList<Entry>& entries() const { return m_entries; }
    const Entry* find(const QString& name) const;

    // What decode reads at most: an archive comes from outside (a picked file, a WebDAV
    // server), and a few kilobytes of it can unpack to gigabytes.
    struct Limits {
        qint64 entrySize = 64 * 1024 * 1024;
        qint64 totalSize = 256 * 1024 * 1024;
    };

    // The ZIP form; ArchiveError when the encoder fails.
    QByteArray encode() const;
    // The files of a ZIP (folders left out), in archive order; ArchiveError when damaged or
    // when an entry or the whole would unpack beyond the limits.
    static Archive decode(const QByteArray& zip, const Limits& limits);
    static Archive decode(const QByteArray& zip) { return decode(zip, Limits{}); }

private:
    QList<Entry> m_entries;
};

namespace ArchiveExt {
// Adds "config.json" holding the JSON text of `object` in UTF-8.
void add(Archive& archive, const Json& object);
// Adds every file below `folder`, named by its path relative to `basePath`; symbolic links are
// skipped. A folder that cannot be listed or a file that cannot be read throws ArchiveError.
void addDirectoryToArchive(Archive& archive, const QString& folder, const QString& basePath);
} // namespace ArchiveExt

} // namespace orv
