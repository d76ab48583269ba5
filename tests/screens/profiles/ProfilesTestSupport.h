/*
 * A test double that carries out profile operations on real state containers and keeps a log of
 * them. Its methods write straight into the StateProviders passed in, so a test can check both the
 * resulting state and the entries in `operations`. Updates and additions by URL really download
 * through ProfileExtension::update, while file and QR additions are only counted. The two free
 * functions chain: qrPicture turns text into an image and frameOf turns an image into a video
 * frame.
 */
#pragma once

// The profile screens' tests: the controller's profile operations as the controller performs
// them (on the client context's own containers, so the pages see every change, with the
// running proxy modelled: removing the last current profile stops it), a QR code drawn as a
// picture, and a camera frame made of a picture.

#include "../panel/PanelScreenTestSupport.h"

#include "app/Providers.h"
#include "model/Future.h"
#include "model/ProfileExtension.h"
#include "screens/client/profiles/ProfileActions.h"
#include "widgets/QrCodeItem.h"

#include <QImage>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

namespace orv::test {

class RecordingProfileActions final : public ProfileActions {
public:
    RecordingProfileActions(StateProviders& providers, ProfileServices services)
        : m_providers(providers), m_services(services)
    {
    }
    RecordingProfileActions(const RecordingProfileActions&) = delete;
    RecordingProfileActions& operator=(const RecordingProfileActions&) = delete;

    // Entries read verb:id, such as "delete:a", or plain "order" for a whole list; setProfile and
    // store leave none.
    QStringList operations;
    // Cleared by deleteProfile when the last profile goes; nothing in this class sets it back to
    // true.
    bool running = true;      // the proxy
    int stops = 0;            // times the proxy was stopped
    int noCurrent = 0;        // times no profile was current
    QList<QString> addedUrls; // addProfileFormURL
    int fileAdds = 0;
    int qrAdds = 0;
    // Holds each download until released (none: at once).
    std::optional<Completer<bool>> gate;

    QList<Profile> profiles() override { return m_providers.profiles.state(); }
    std::optional<QString> currentProfileId() override { return m_providers.currentProfileId.state(); }
    void setCurrentProfile(const QString& id) override
    {
        // Logged for direct calls only: addProfile and deleteProfile move the current id without a
        // "current:" entry.
        operations << QStringLiteral("current:") + id;
        m_providers.currentProfileId.setState(id);
    }
    QCoro::Task<> addProfile(const Profile& profileArgument) override
    {
        // Copied because the parameter is a reference, which a coroutine does not keep alive.
        const Profile profile = profileArgument;
        operations << QStringLiteral("add:") + profile.id;
        m_providers.profiles.setProfile(profile);
        // A new profile becomes current only when none is; otherwise the choice stays as it was.
        if (!m_providers.currentProfileId.state())
            m_providers.currentProfileId.setState(profile.id);
        co_return;
    }
    void setProfile(const Profile& profile) override { m_providers.profiles.setProfile(profile); }
    void setProfiles(const QList<Profile>& list) override
    {
        operations << QStringLiteral("order");
        m_providers.profiles.setState(list);
    }
    void setProfileAndAutoApply(const Profile& profile) override
    {
        operations << QStringLiteral("store:") + profile.id;
        m_providers.profiles.setProfile(profile);
    }
    QCoro::Task<> deleteProfile(const QString& idArgument) override
    {
        const QString id = idArgument;
        operations << QStringLiteral("delete:") + id;
        // Removed before the list is read, so `rest` no longer holds it. With a and b stored and a
        // current, deleting a makes b current; deleting b then clears the current id and counts
        // one stop. Deleting a profile that is not current changes only the list.
        m_providers.profiles.deleteProfileById(id);
        if (m_providers.currentProfileId.state() == id) {
            const QList<Profile> rest = m_providers.profiles.state();
            if (rest.isEmpty()) {
                m_providers.currentProfileId.setState(std::nullopt);
                ++noCurrent;
                running = false;
                ++stops;
            } else {
                m_providers.currentProfileId.setState(rest.first().id);
            }
        }
        co_return;
    }
    QCoro::Task<> updateProfile(const Profile& profileArgument) override
    {
        const Profile profile = profileArgument;
        operations << QStringLiteral("update:") + profile.id;
        // Only a gate already set when the call gets here holds the update; the "update:" entry is
        // logged before the wait, so a test can see that it has begun.
        if (gate) {
            Future<bool> waiting = gate->future();
            co_await waiting;
        }
        // An exception from the download leaves this coroutine before anything is stored.
        auto downloading = ProfileExtension::update(profile, m_services);
        Profile updated = co_await downloading;
        updated.isUpdating = false;
        // The profile may be deleted during the wait or the download. setProfile also adds unknown
        // profiles, as addProfile relies on, so storing without this check would bring it back.
        bool present = false;
        for (const Profile& p : m_providers.profiles.state())
            present = present || p.id == updated.id;
        if (present)
            m_providers.profiles.setProfile(updated);
    }
    QCoro::Task<std::optional<QString>> addProfileFormURL(const QString& urlArgument) override
    {
        const QString url = urlArgument;
        // Recorded before the download, so failed URLs are listed too.
        addedUrls << url;
        QStringList ids;
        for (const Profile& p : m_providers.profiles.state())
            ids << p.id;
        std::optional<QString> id;
        // Success logs "add:" through addProfile and returns the new id; an exception logs
        // "failed:" with the URL and returns nullopt instead of reaching the caller.
        try {
            auto downloading = ProfileExtension::update(Profile::normal(std::nullopt, url, ids), m_services);
            const Profile profile = co_await downloading;
            auto adding = addProfile(profile);
            co_await adding;
            id = profile.id;
        } catch (...) {
            operations << QStringLiteral("failed:") + url;
        }
        co_return id;
    }
    QCoro::Task<> addProfileFormFile() override
    {
        ++fileAdds;
        co_return;
    }
    QCoro::Task<> addProfileFormQrCode() override
    {
        ++qrAdds;
        co_return;
    }

    // A profile of either kind, stored as the controller stores it.
    Profile store(const QString& id, const QString& url, const QString& label = {})
    {
        // Neither logs nor touches the current id, so it suits preparing a test's starting state.
        Profile p;
        p.id = id;
        p.url = url;
        p.label = label.isEmpty() ? std::nullopt : std::optional<QString>(label);
        p.autoUpdateDuration = std::chrono::minutes(1440);
        m_providers.profiles.setProfile(p);
        return p;
    }

private:
    StateProviders& m_providers;
    ProfileServices m_services;
};

// The text as a QR code on white, `scale` pixels a module, with a quiet zone.
inline QImage qrPicture(const QString& text, int scale = 8)
{
    const auto matrix = encodeQr(text);
    if (!matrix)
        return {};
    // Four light modules on each side make the 8: a 21-module code at scale 8 is (21 + 8) * 8 =
    // 232 pixels wide, and its first module starts at pixel 32.
    const int side = (matrix->size + 8) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix->size; ++y)
        for (int x = 0; x < matrix->size; ++x)
            if (matrix->dark(x, y))
                painter.fillRect((x + 4) * scale, (y + 4) * scale, scale, scale, Qt::black);
    return image;
}

// A camera frame holding the picture (32-bit BGRA, as cameras commonly deliver).
inline QVideoFrame frameOf(const QImage& picture)
{
    // On little-endian machines ARGB32 lies in memory as B, G, R, A, which matches the frame's
    // format, so rows can be copied unchanged.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(source.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // Copied row by row because the frame's bytesPerLine may include padding that the image's rows
    // lack.
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), source.constScanLine(y), size_t(source.width()) * 4);
    frame.unmap();
    return frame;
}

} // namespace orv::test
