#pragma once

// Operations on a profile's document: download with retries, check and store, file access.

#include "model/Profile.h"
#include "model/ProfileServices.h"

#include <QCoroTask>

#include <QByteArray>
#include <QString>

#include <optional>

namespace orv::ProfileExtension {

inline constexpr int kUpdateAttempts = 3;

// Downloads the profile's URL and stores it; after three failed attempts (1 s and 2 s apart)
// throws the last attempt's error. The label falls back to the download's file name, then to
// the id; the subscription figures come from the download's headers.
QCoro::Task<Profile> update(const Profile& profile, ProfileServices services);

// Has the core check the document and, when it accepts it, replaces the profile's file with it
// (atomically: a rejected document or a crash leaves the old file). Returns the profile stamped
// with the time of storing.
QCoro::Task<Profile> saveFile(const Profile& profile, const QByteArray& bytes, ProfileServices services);

// The path of the profile's file, created empty (with its folders) when missing.
QCoro::Task<QString> getFile(const Profile& profile, ProfileServices services);

// Whether the profile's file exists; never creates it.
QCoro::Task<bool> check(const Profile& profile, ProfileServices services);

// The file's modification time in microseconds since the epoch; none when there is no file
// (nothing is created).
QCoro::Task<std::optional<qint64>> profileLastModified(const Profile& profile, ProfileServices services);

// Downloads the document again when its file is missing and the profile has a URL.
QCoro::Task<> checkAndUpdate(const Profile& profile, ProfileServices services);

} // namespace orv::ProfileExtension
