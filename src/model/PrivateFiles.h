#pragma once

// The client's files hold node passwords, subscription tokens and account data: every file it
// writes is readable by its user only (0600) and every folder it makes is the user's alone
// (0700). A file is written beside its target and renamed over it once whole, so a kill at any
// point leaves the old version or the new one, never a part.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orv::PrivateFiles {

// A temporary file of `write` is named ".<target name>.part-<random>" in the target's folder
// once its data is whole (before that it has no name, where the file system allows).
inline constexpr QLatin1StringView kPartMarker{".part-"};

// Writes `bytes` to `path` (folders made as by makeFolder): "" when it is on disk, else the
// reason. `pausePoint` names the write for the write hook (see setWriteHook).
QString write(const QString& path, const QByteArray& bytes, QLatin1StringView pausePoint = {});

// Makes `path` and any missing folders above it, each made one 0700; true when it is a folder.
bool makeFolder(const QString& path);

// Files below `root` become 0600 and folders 0700 (links are left alone and not followed), and
// the temporary files a killed write left behind are removed. Returns how many entries changed.
int mend(const QString& root);

// The process-wide file creation mask of the client: nothing it or Qt creates is open to others.
void restrictCreationMask();

// A look inside a named write, for a test that kills the writer there: the hook is called with
// the write's `pausePoint` and the phase ("middle": half of the data written and flushed;
// "rename": all of it synced, before the rename). The client sets none, and nothing outside the
// process can make a write stop; a test that sets one does so before any write starts.
using WriteHook = void (*)(QLatin1StringView point, QLatin1StringView phase);
void setWriteHook(WriteHook hook);

} // namespace orv::PrivateFiles
