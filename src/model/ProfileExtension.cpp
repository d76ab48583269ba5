/*
 * Downloads, checks, stores and locates a profile's document through the services the caller
 * supplies. update fetches the bytes and hands them to saveFile, which decodes them, has the
 * validator accept them, finds the path and only then writes. checkAndUpdate enters that chain
 * only when check finds no file. Paths come from profilePath, which refuses a bad id before it
 * asks the path service. The coroutines copy their reference arguments into locals before they
 * first suspend, since the caller's objects may be gone when they resume.
 */
#include "model/ProfileExtension.h"

#include "model/CommonPrint.h"
#include "model/Future.h"
#include "model/Other.h"
#include "model/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

namespace orv {

bool isValidProfileId(const QString& id)
{
    static const QRegularExpression allowed(QStringLiteral(R"(^[A-Za-z0-9_-]+$)"));
    return allowed.match(id).hasMatch();
}

std::optional<QString> DownloadResponse::header(QByteArrayView name) const
{
    std::optional<QString> found;
    // The loop goes on after a match so that a second one is noticed, even one with the same
    // value. A header sent empty gives an empty string, not none.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            throw ProfileError(
                QStringLiteral("the header \"%1\" was sent more than once").arg(QString::fromLatin1(name)));
        found = QString::fromUtf8(value);
    }
    return found;
}

namespace {

TimerSource& timersOf(const ProfileServices& services)
{
    // Ends the process instead of throwing. update asks for the timers only when a wait is due, so
    // a first download that succeeds does not need them.
    if (!services.timers)
        qFatal("The profile services were built without a timer source");
    return *services.timers;
}

Future<bool> sleep(TimerSource& timers, Millis duration)
{
    Completer<bool> done;
    // The callback holds its own copy of the completer, because the local one is gone once this
    // function has returned.
    timers.start(duration, [done] { done.complete(true); });
    return done.future();
}

QCoro::Task<QString> profilePath(const Profile& profileArgument, const ProfileServices& servicesArgument)
{
    const Profile profile = profileArgument;
    const ProfileServices services = servicesArgument;
    // The id names the file: one read from a damaged or foreign settings file must not point
    // anywhere else.
    if (!isValidProfileId(profile.id))
        throw ProfileError(QStringLiteral("invalid profile id"));
    if (!services.paths)
        throw ProfileError(QStringLiteral("the profiles folder is not available"));
    auto locating = services.paths->getProfilePath(profile.id);
    co_return co_await locating;
}

} // namespace

namespace ProfileExtension {

QCoro::Task<Profile> update(const Profile& profileArgument, ProfileServices services)
{
    const Profile profile = profileArgument;
    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= kUpdateAttempts; ++attempt) {
        // Declared outside the try because co_await is not allowed in a handler: the handlers only
        // record the error, and the wait comes after them.
        QString errorText;
        bool downloaded = false;
        try {
            commonPrint().log(lcProfiles(), QStringLiteral("尝试更新订阅配置 (第 %1 次)").arg(attempt));
            if (!services.downloader)
                throw ProfileError(QStringLiteral("downloads are not available"));
            auto downloading = services.downloader->getFileResponseForUrl(profile.url);
            const DownloadResponse response = co_await downloading;
            // Read before downloaded is set: a header sent twice throws here and counts as a
            // failed download, which is tried again.
            const auto disposition = response.header("content-disposition");
            const auto userInfo = response.header("subscription-userinfo");
            Profile refreshed = profile;
            // Only a missing label is filled in; one that is set is kept, even when empty.
            if (!refreshed.label) {
                const auto fileName = Other::getFileNameForDisposition(disposition);
                // An empty file name would leave the profile without a visible name.
                refreshed.label = fileName && !fileName->isEmpty() ? *fileName : profile.id;
            }
            // Without the header this still sets the figures, all to 0, in place of the earlier
            // ones.
            refreshed.subscriptionInfo = SubscriptionInfo::formHString(userInfo);
            downloaded = true;
            QCoro::Task<Profile> saving = saveFile(refreshed, response.body, services);
            Profile saved = co_await saving;
            commonPrint().log(lcProfiles(), QStringLiteral("订阅配置更新成功"));
            co_return saved;
        } catch (const std::exception& e) {
            lastError = std::current_exception();
            errorText = QString::fromUtf8(e.what());
        } catch (...) {
            // Something not derived from std::exception is replaced by a ProfileError, so the
            // caller gets an error with a text.
            lastError = std::make_exception_ptr(ProfileError(QStringLiteral("unknown error")));
            errorText = QStringLiteral("unknown error");
        }
        // The logger strips URLs: an error text may carry the subscription URL and its token.
        commonPrint().log(lcProfiles(),
            QStringLiteral("订阅更新失败 (尝试 %1/%2): %3").arg(attempt).arg(kUpdateAttempts).arg(errorText));
        // The document came and was refused (or could not be stored): another download brings the
        // same bytes. And while the core is still checking it, another attempt would only wait
        // behind it.
        if (downloaded)
            break;
        // The attempt number is also the wait in seconds, and the last failure is not followed by
        // a wait.
        if (attempt < kUpdateAttempts) {
            auto pausing = sleep(timersOf(services), std::chrono::seconds(attempt));
            co_await pausing;
        }
    }
    // lastError is set here: the try block is left either by co_return or through a handler that
    // sets it.
    std::rethrow_exception(lastError);
}

QCoro::Task<Profile> saveFile(const Profile& profileArgument, const QByteArray& bytesArgument, ProfileServices services)
{
    Profile profile = profileArgument;
    const QByteArray bytes = bytesArgument;
    // Stateless makes a multi-byte character cut off at the end an error instead of holding it
    // back for a next call. ConvertInitialBom keeps a leading byte order mark in the text, so the
    // validator sees it too.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder's call gives a lazy result; converting it to QString does the decoding, which
    // must happen before hasError is asked.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw ProfileError(QStringLiteral("the profile is not valid UTF-8 text"));
    if (!services.validator)
        throw ProfileError(QStringLiteral("the core is not available"));
    auto validating = services.validator->validateConfig(text);
    const QString message = co_await validating;
    if (!message.isEmpty())
        throw ProfileError(message);
    // The path is looked up only once the text is accepted. What is stored is the received bytes,
    // not the decoded text.
    auto finding = profilePath(profile, services);
    const QString path = co_await finding;
    // Written beside the old file and renamed over it, so the old document survives any failure.
    if (const QString failure = PrivateFiles::write(path, bytes, QLatin1StringView("profile")); !failure.isEmpty())
        throw ProfileError(failure);
    profile.lastUpdateDate = QDateTime::currentDateTime();
    co_return profile;
}

QCoro::Task<QString> getFile(const Profile& profileArgument, ProfileServices services)
{
    const Profile profile = profileArgument;
    auto finding = profilePath(profile, services);
    const QString path = co_await finding;
    // This test protects a stored document: the write would replace it with an empty one.
    if (!QFileInfo::exists(path)) {
        if (const QString failure = PrivateFiles::write(path, {}); !failure.isEmpty())
            throw ProfileError(failure);
    }
    co_return path;
}

QCoro::Task<bool> check(const Profile& profileArgument, ProfileServices services)
{
    const Profile profile = profileArgument;
    auto finding = profilePath(profile, services);
    const QString path = co_await finding;
    co_return QFileInfo(path).isFile();
}

QCoro::Task<std::optional<qint64>> profileLastModified(const Profile& profileArgument, ProfileServices services)
{
    const Profile profile = profileArgument;
    auto finding = profilePath(profile, services);
    const QString path = co_await finding;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    std::error_code error;
    // A missing file gives none, and so does a folder at this path; other errors throw. The
    // error_code overloads let failures surface as ProfileError instead of filesystem_error.
    if (!std::filesystem::is_regular_file(native, error)) {
        if (error && error != std::errc::no_such_file_or_directory)
            throw ProfileError(QStringLiteral("cannot read %1: %2").arg(path, QString::fromStdString(error.message())));
        co_return std::nullopt;
    }
    const auto written = std::filesystem::last_write_time(native, error);
    if (error)
        throw ProfileError(QStringLiteral("cannot read %1: %2").arg(path, QString::fromStdString(error.message())));
    // The epoch of file_clock need not be the Unix one, so the time is converted before it is
    // counted.
    const auto system = std::chrono::file_clock::to_sys(written);
    co_return std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count();
}

QCoro::Task<> checkAndUpdate(const Profile& profileArgument, ProfileServices services)
{
    const Profile profile = profileArgument;
    // A profile without a URL is not even checked, as there is nothing to download it from. Errors
    // of check and update pass on to the caller.
    bool needed = !profile.url.isEmpty();
    if (needed) {
        QCoro::Task<bool> checking = check(profile, services);
        const bool present = co_await checking;
        needed = !present;
    }
    if (needed) {
        QCoro::Task<Profile> updating = update(profile, services);
        const Profile refreshed = co_await updating;
        Q_UNUSED(refreshed) // only the file is restored; the caller keeps its record
    }
}

} // namespace ProfileExtension

} // namespace orv
