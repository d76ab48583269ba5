#pragma once

// What the profile operations need from the layers above: the subscription download, the core's
// check of a configuration text and the location of a profile's file. The composition builds
// the real ones and hands them to whatever runs profile operations; tests pass fakes.

#include "model/TimerSource.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace orv {

// A profile operation that failed; the text is shown to the user.
class ProfileError : public std::runtime_error {
public:
    explicit ProfileError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The reply of a subscription download.
struct DownloadResponse {
    int statusCode = 200;
    QList<std::pair<QByteArray, QByteArray>> headers; // as received, in order
    QByteArray body;

    // The header of this name (case-insensitive), none when absent; a header sent more than
    // once throws ProfileError.
    std::optional<QString> header(QByteArrayView name) const;
};

class SubscriptionDownloader {
public:
    virtual ~SubscriptionDownloader() = default;
    // GET of the URL; throws when the request fails or times out.
    virtual QCoro::Task<DownloadResponse> getFileResponseForUrl(const QString& url) = 0;
};

class ConfigValidator {
public:
    virtual ~ConfigValidator() = default;
    // "" when the core accepts the configuration text, else its message.
    virtual QCoro::Task<QString> validateConfig(const QString& text) = 0;
};

class ProfilePaths {
public:
    virtual ~ProfilePaths() = default;
    // The file of a profile's document; implementations refuse ids that isValidProfileId rejects.
    virtual QCoro::Task<QString> getProfilePath(const QString& id) = 0;
};

// Digits, letters, "_" and "-" only: an id names a file and a folder, so it must not reach
// outside the profiles folder.
bool isValidProfileId(const QString& id);

struct ProfileServices {
    SubscriptionDownloader* downloader = nullptr;
    ConfigValidator* validator = nullptr;
    ProfilePaths* paths = nullptr;
    TimerSource* timers = nullptr; // the waits between download attempts; required for a download
};

} // namespace orv
