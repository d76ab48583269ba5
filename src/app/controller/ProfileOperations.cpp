/*
 * Adds, updates and deletes profiles, keeping the stored list, the selected id and the files on
 * disk in step. Links, QR codes and picked files all end in addProfile, after a download or a file
 * save run through the home screen's loadingRun; a link that comes before the home is mounted
 * waits in m_waitingUrls. Changes to the current profile are passed to CoreSync, which applies it
 * again or stops the core. Downloads, pickers and file removal are awaited, so state read before
 * such a wait may be out of date after it.
 */
#include "app/controller/ProfileOperations.h"

#include "app/controller/CoreSync.h"
#include "app/controller/PlatformToggles.h"

#include "bridge/AppPath.h"
#include "bridge/Picker.h"

#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/ProfileExtension.h"
#include "model/Worker.h"

#include "services/Request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace orv {

ProfileOperations::ProfileOperations(StateProviders& providers, Selectors& selectors, CoreSync& coreSync,
                                     PlatformToggles& toggles, ProfileOperationsDeps deps)
    : m_providers(providers), m_selectors(selectors), m_global(providers.global), m_coreSync(coreSync),
      m_toggles(toggles), m_deps(std::move(deps))
{
}

QCoro::Task<> ProfileOperations::addProfile(const Profile& profileRef, const QStringList& replacingRef)
{
    const Profile profile = profileRef;
    const QStringList replacing = replacingRef;
    m_providers.profiles.setProfile(profile, replacing);
    // The first profile added becomes the current one; later ones leave the selection alone.
    if (!m_providers.currentProfileId.state())
        m_providers.currentProfileId.setState(profile.id);
    // Its file is on disk already: the settings record it soon, not only at the next quit, so a
    // client that is killed meanwhile does not lose the profile and leave its file behind.
    m_coreSync.savePreferencesDebounce();
    co_return;
}

void ProfileOperations::setProfile(const Profile& profile)
{
    m_providers.profiles.setProfile(profile);
}

void ProfileOperations::setProfiles(const QList<Profile>& profiles)
{
    m_providers.profiles.setState(profiles);
}

void ProfileOperations::setProfileAndAutoApply(const Profile& profile)
{
    m_providers.profiles.setProfile(profile);
    // A profile that is not selected is only stored, since the core runs with the current one.
    if (profile.id == m_providers.currentProfileId.state())
        m_coreSync.applyProfileDebounce(true);
}

QCoro::Task<> ProfileOperations::deleteProfile(const QString& idRef)
{
    const QString id = idRef;
    // Removed from the list before anything else, so an update still downloading finds its id gone
    // and clears the file it wrote.
    m_providers.profiles.deleteProfileById(id);
    detach(clearEffect(id));
    // The selection moves to the first profile left: deleting B, the current one of A, B and C,
    // selects A. With none left the selection is emptied and the core is stopped.
    if (m_global.config.currentProfileId == id) {
        const QList<Profile> remaining = m_providers.profiles.state();
        if (!remaining.isEmpty()) {
            m_providers.currentProfileId.setState(remaining.first().id);
        } else {
            m_providers.currentProfileId.setState(std::nullopt);
            detach(m_coreSync.updateStatus(false));
        }
    }
    co_return;
}

QCoro::Task<> ProfileOperations::clearEffect(const QString& idRef)
{
    const QString id = idRef;
    QStringList paths;
    // The paths are worked out before the worker starts; if that throws, the failure is logged and
    // no file is touched.
    try {
        paths = {m_deps.appPath->getProfilePath(id), m_deps.appPath->getProvidersPath(id)};
    } catch (const std::exception& e) {
        commonPrint().log(lcProfiles(), u"profile files not removed: "_s + QString::fromUtf8(e.what()));
        co_return;
    }
    // Captures only the path strings, so the worker thread never reaches into this object or the
    // providers.
    const auto job = [paths]() -> bool {
        for (const QString& path : paths) {
            const QFileInfo info(path);
            // A link is removed as a link, and its target directory is left alone. A dangling link
            // reports that it does not exist, which is why isSymLink is asked again below.
            if (info.isDir() && !info.isSymLink())
                QDir(path).removeRecursively();
            else if (info.exists() || info.isSymLink())
                QFile::remove(path);
        }
        return true;
    };
    // Kept and logged rather than thrown, since deleteProfile detaches this coroutine and
    // updateProfile only wants to end after it.
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> task = onWorker<bool>(job);
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        commonPrint().log(lcProfiles(), u"profile files not removed: "_s + GlobalState::errorText(failure));
}

QCoro::Task<> ProfileOperations::updateProfile(const Profile& profileRef)
{
    // A copy, because the reference may point to an object of the caller that is gone once this
    // coroutine has been suspended.
    const Profile profile = profileRef;
    QCoro::Task<Profile> download = ProfileExtension::update(profile, m_deps.profileServices);
    Profile updated = co_await download;
    // Deleted while it downloaded: the file just written goes again and nothing is stored.
    const QList<Profile> stored = m_providers.profiles.state();
    if (std::none_of(stored.begin(), stored.end(), [&](const Profile& p) { return p.id == updated.id; })) {
        QCoro::Task<> clearing = clearEffect(updated.id);
        co_await clearing;
        co_return;
    }
    // Reset before storing, so the finished update does not leave the entry marked as still
    // updating.
    updated.isUpdating = false;
    m_providers.profiles.setProfile(updated);
    if (updated.id == m_providers.currentProfileId.state())
        m_coreSync.applyProfileDebounce(true);
}

QCoro::Task<> ProfileOperations::autoUpdateProfiles()
{
    // A copy of the list, because each awaited update stores its result in the provider while this
    // loop is still running.
    const QList<Profile> profiles = m_providers.profiles.state();
    for (const Profile& profile : profiles) {
        if (!profile.autoUpdate)
            continue;
        if (profile.lastUpdateDate) {
            // With a last update at 10:00 and a duration of one hour, the profile is due at 11:00.
            // Exactly 11:00 is still too early; any later moment updates it. A profile without a
            // last update skips this test and counts as due.
            const QDateTime due = profile.lastUpdateDate->addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
            if (!(due < now()))
                continue;
        }
        // Profiles made from a file are created with an empty URL, so there is nothing to download
        // for them.
        if (profile.url.isEmpty())
            continue;
        std::exception_ptr failure;
        try {
            QCoro::Task<> task = updateProfile(profile);
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed update is logged and the loop goes on, so one bad subscription does not hold
        // back the others.
        if (failure) {
            Log log;
            log.logLevel = LogLevel::info;
            log.payload = GlobalState::errorText(failure);
            log.dateTime = now();
            m_providers.logs.addLog(log);
        }
    }
}

// The result goes through out, which the caller keeps alive until the run ends; it stays empty if
// the download throws.
QCoro::Task<> ProfileOperations::downloadProfile(const QString& urlRef, std::optional<Profile>* out)
{
    const QString url = urlRef;
    QStringList ids;
    for (const Profile& p : m_providers.profiles.state())
        ids.append(p.id);
    const Profile fresh = Profile::normal(std::nullopt, url, ids);
    QCoro::Task<Profile> task = ProfileExtension::update(fresh, m_deps.profileServices);
    const Profile downloaded = co_await task;
    *out = downloaded;
}

QCoro::Task<std::optional<QString>> ProfileOperations::addProfileFormURL(const QString& urlRef)
{
    const QString url = urlRef;
    if (m_deps.view && m_deps.view->canPop())
        m_deps.view->popToFirst();
    toProfiles();
    if (!m_deps.homeScaffold)
        co_return std::nullopt;
    // The link is kept for later and the caller gets no id, although the profile may still be
    // added once the home is shown.
    if (!m_deps.homeScaffold->isMounted()) {
        addWhenHomeShown(url);
        co_return std::nullopt;
    }
    std::optional<Profile> profile;
    // The run writes into a local of this coroutine, which lives on in its frame while the run is
    // awaited.
    auto run = m_deps.homeScaffold->loadingRun([this, url, &profile] { return downloadProfile(url, &profile); },
                                               catalog(u"add"_s) + catalog(u"profile"_s));
    co_await run;
    if (!profile)
        co_return std::nullopt;
    QCoro::Task<> add = addProfile(*profile);
    co_await add;
    co_return profile->id;
}

void ProfileOperations::addWhenHomeShown(const QString& url)
{
    commonPrint().log(lcProfiles(), u"a confirmed profile link waits for the home screen"_s);
    // The same link confirmed twice is added once.
    if (m_waitingUrls.contains(url))
        return;
    m_waitingUrls.append(url);
    // Only the first waiting link registers the callback; later ones join the list it will take.
    if (m_waitingUrls.size() > 1)
        return;
    // The callbacks can outlive this object, so each checks this pointer before touching a member;
    // the second check is needed because a frame may pass in between.
    const std::weak_ptr<int> alive = m_alive;
    m_deps.homeScaffold->whenShown([this, alive] {
        // After the home's first frame, once its own start (the subscription import) is under way.
        const auto addWaiting = [this, alive] {
            if (alive.expired())
                return;
            // Emptied before the links are added, because addProfileFormURL may put one back if
            // the home is not mounted, and that link must then register a new callback.
            const QStringList urls = std::exchange(m_waitingUrls, {});
            for (const QString& waiting : urls)
                detach(addProfileFormURL(waiting), u"adding a linked profile: "_s);
        };
        if (alive.expired())
            return;
        if (m_deps.view)
            m_deps.view->addPostFrameCallback(addWaiting);
        else
            addWaiting();
    });
}

QCoro::Task<> ProfileOperations::saveProfileFile(const QString& nameRef, const QByteArray& bytesRef,
                                                 std::optional<Profile>* out)
{
    const QString name = nameRef;
    const QByteArray bytes = bytesRef;
    auto settling = delayFor(timers(), Millis(300));
    co_await settling;
    // Collected after the wait, so profiles added during those 300 ms are among the ids passed on.
    QStringList ids;
    for (const Profile& p : m_providers.profiles.state())
        ids.append(p.id);
    const Profile fresh = Profile::normal(name, QString(), ids);
    QCoro::Task<Profile> task = ProfileExtension::saveFile(fresh, bytes, m_deps.profileServices);
    const Profile saved = co_await task;
    *out = saved;
}

QCoro::Task<> ProfileOperations::addProfileFormFile()
{
    if (!m_deps.picker)
        co_return;
    Picker* picker = m_deps.picker;
    // Read no further than a download may bring: a larger file is refused, with its size, before
    // it is read whole.
    auto picking = m_global.safeRun([picker] { return picker->pickerFile(Request::kMaxSubscriptionSize); });
    const auto picked = co_await picking;
    // Covers a run that gave no result, a picker that returned no file and a file without content.
    if (!picked || !*picked || (*picked)->bytes.isEmpty())
        co_return;
    // The view may have gone away while the picker was open.
    if (m_deps.view && !m_deps.view->isMounted())
        co_return;
    const PickedFile file = **picked;
    if (m_deps.view)
        m_deps.view->popToFirst();
    toProfiles();
    if (!m_deps.homeScaffold || !m_deps.homeScaffold->isMounted())
        co_return;
    std::optional<Profile> profile;
    auto run = m_deps.homeScaffold->loadingRun(
        [this, file, &profile] { return saveProfileFile(file.name, file.bytes, &profile); },
        catalog(u"add"_s) + catalog(u"profile"_s));
    co_await run;
    if (profile) {
        QCoro::Task<> add = addProfile(*profile);
        co_await add;
    }
}

QCoro::Task<> ProfileOperations::addProfileFormQrCode()
{
    if (!m_deps.picker)
        co_return;
    Picker* picker = m_deps.picker;
    auto picking = m_global.safeRun([picker] { return picker->pickerConfigQRCode(); });
    const auto url = co_await picking;
    // Detached, so this call ends without waiting for the download.
    if (url && *url)
        detach(addProfileFormURL(**url));
}

void ProfileOperations::toProfiles()
{
    // The position is looked up each time in the current navigation list; if that list has no
    // profiles page, the page stays as it is.
    const QList<NavigationItem> items = m_selectors.currentNavigationsState.value().value;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].label == PageLabel::profiles) {
            m_toggles.toPage(int(i));
            return;
        }
    }
}

} // namespace orv
