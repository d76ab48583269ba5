#pragma once

// The backup archive: "config.json" (the whole settings record) and every file below the
// profiles folder, named relative to the data folder. Restoring reads the archive first and only
// then writes files, and writes nothing but plain "profiles/…" files that stay inside the data
// folder: names that are absolute, climb with "..", use backslashes or are links are skipped.
// Everything here is safe to run on a worker thread.

#include "bridge/ArchiveExt.h"

#include "model/ClashConfig.h"
#include "model/Config.h"
#include "model/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace orv {

// A backup that cannot be restored; the text is shown to the user.
class RecoveryError : public std::runtime_error {
public:
    explicit RecoveryError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

namespace BackupArchive {

inline const QString kConfigEntry = QStringLiteral("config.json");
inline const QString kLegacyClashConfigEntry = QStringLiteral("clashConfig.json");
inline const QString kProfilesPrefix = QStringLiteral("profiles/");

// The ZIP bytes of a backup of `config` and the files below `profilesDir`.
QByteArray build(const Json& config, const QString& homeDir, const QString& profilesDir);

struct Contents {
    Config config;                      // with the legacy overrides applied, profile ids checked
    QList<Archive::Entry> files;        // the entries that may be written, in archive order
    QStringList skipped;                // entry names left out
};

// Decodes and checks a backup. Throws ArchiveError for a damaged archive, RecoveryError
// ("invalid backup file") without "config.json", and the JSON reader's error for bad settings.
Contents read(const QByteArray& zip);

// Whether an entry name may be restored: a relative "profiles/…" path of plain steps.
bool isRestorableName(const QString& name);

// The names of the entries the archive marks as symbolic links.
QStringList linkEntryNames(const QByteArray& zip);

// Writes the files under `homeDir`, replacing existing content. A target whose path passes
// through a link on disk is skipped (its name is added to `skipped`). Throws RecoveryError when
// a file cannot be written; files written before stay written.
void writeFiles(const QString& homeDir, const QList<Archive::Entry>& files, QStringList* skipped = nullptr);

} // namespace BackupArchive

} // namespace orv
