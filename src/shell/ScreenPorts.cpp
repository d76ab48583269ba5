/*
 * Passes what the screens ask for to the part that can answer: the controller for most operations,
 * the core for delays, connections and geo data, the update client for update checks, and the
 * shared state for plain reads. The controller pointer is tested at each use because it arrives
 * after construction. Without it, commands are dropped and queries return a neutral fallback,
 * while backup and recovery throw. Some calls await the controller's task and so end with it;
 * others hand the task to detach and return at once.
 */
#include "shell/ScreenPorts.h"

#include "app/AppController.h"
#include "app/GlobalState.h"
#include "app/HotKeyManager.h"
#include "app/Selectors.h"
#include "bridge/AppPath.h"
#include "bridge/ClashCore.h"
#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/Timing.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/home/HomeModel.h"
#include "services/Request.h"
#include "shell/ShellEnvironment.h"
#include "widgets/LinkOpener.h"
#include "widgets/PendingResult.h"
#include "widgets/SnackBarMessenger.h"

#include <QJsonDocument>

#include <stdexcept>

namespace orv {

namespace {
// Converts by way of JSON text, since the two types share no direct conversion here. No data stays
// no data, but JSON that is not an object, such as [1,2], becomes an empty map that still counts
// as a value.
std::optional<QVariantMap> variantMapOf(const std::optional<Json>& data)
{
    std::optional<QVariantMap> out;
    if (data)
        out = QJsonDocument::fromJson(QByteArray::fromStdString(data->dump())).toVariant().toMap();
    return out;
}
} // namespace

ScreenPorts::ScreenPorts(ClashCore& core, Interaction* interaction, Request& downloads, HomeTracker& homes)
    : m_core(core)
    , m_downloads(downloads)
    , m_homes(homes)
    , m_interaction(interaction)
{
}

ScreenPorts::~ScreenPorts() = default;

// Keeps the pointer without taking ownership. Passing null puts the calls back into their state
// without a controller.
void ScreenPorts::setController(AppController* controller)
{
    m_controller = controller;
}

QCoro::Task<std::optional<QVariantMap>> ScreenPorts::checkForUpdate()
{
    // A failed check counts as "no update" for both callers.
    std::optional<Json> data;
    // The await has to be inside the try: a failure of the task surfaces there, not where the task
    // is made.
    try {
        QCoro::Task<std::optional<Json>> checking = m_downloads.checkForUpdate();
        data = co_await checking;
    } catch (...) {
        data.reset();
    }
    co_return variantMapOf(data);
}

// Returns before the tray is updated; nothing reports back when the task ends.
void ScreenPorts::updateTray()
{
    if (m_controller)
        detach(m_controller->updateTray());
}

void ScreenPorts::checkUpdateResultHandle(const QVariantMap& data, bool handleError)
{
    if (m_controller)
        detach(m_controller->checkUpdateResultHandle(data, handleError));
}

// Read from the shared state rather than through the controller, so the list is available before
// setController.
QList<Profile> ScreenPorts::profiles()
{
    return stateProviders().profiles.state();
}

std::optional<QString> ScreenPorts::currentProfileId()
{
    return stateProviders().currentProfileId.state();
}

// Without a controller the task completes at once and nothing is deleted, so completion alone does
// not prove a deletion.
QCoro::Task<> ScreenPorts::deleteProfile(const QString& id)
{
    if (m_controller) {
        QCoro::Task<> deleting = m_controller->deleteProfile(id);
        co_await deleting;
    }
}

QCoro::Task<> ScreenPorts::addProfile(const Profile& profile)
{
    if (m_controller) {
        // The task is held in this coroutine's frame, which keeps it alive until the await is
        // over.
        QCoro::Task<> adding = m_controller->addProfile(profile);
        co_await adding;
    }
}

// Differs from the shorter overload by the list it passes on; the controller decides what happens
// to those entries.
QCoro::Task<> ScreenPorts::addProfile(const Profile& profile, const QStringList& replacing)
{
    if (m_controller) {
        QCoro::Task<> adding = m_controller->addProfile(profile, replacing);
        co_await adding;
    }
}

// Writes the id directly into the shared state, so it takes effect even without a controller. The
// id is not checked against the profiles.
void ScreenPorts::setCurrentProfile(const QString& id)
{
    stateProviders().currentProfileId.setState(id);
}

QCoro::Task<> ScreenPorts::updateGroups()
{
    if (m_controller) {
        QCoro::Task<> updating = m_controller->updateGroups();
        co_await updating;
    }
}

QList<NavigationItem> ScreenPorts::navigationItems()
{
    return selectors().homeState.value().navigationItems;
}

// The short form is the two-argument one without animation: toPage(2) is toPage(2, false).
void ScreenPorts::toPage(int index)
{
    toPage(index, false);
}

void ScreenPorts::setProfile(const Profile& profile)
{
    if (m_controller)
        m_controller->setProfile(profile);
}

void ScreenPorts::setProfiles(const QList<Profile>& profiles)
{
    if (m_controller)
        m_controller->setProfiles(profiles);
}

void ScreenPorts::setProfileAndAutoApply(const Profile& profile)
{
    if (m_controller)
        m_controller->setProfileAndAutoApply(profile);
}

QCoro::Task<> ScreenPorts::addProfileFormFile()
{
    if (m_controller) {
        QCoro::Task<> adding = m_controller->addProfileFormFile();
        co_await adding;
    }
}

QCoro::Task<> ScreenPorts::addProfileFormQrCode()
{
    if (m_controller) {
        QCoro::Task<> adding = m_controller->addProfileFormQrCode();
        co_await adding;
    }
}

// The caller gets control back without learning whether the start or stop succeeded.
void ScreenPorts::updateStatus(bool isStart)
{
    if (m_controller)
        detach(m_controller->updateStatus(isStart));
}

void ScreenPorts::changeMode(Mode mode)
{
    if (m_controller)
        m_controller->changeMode(mode);
}

void ScreenPorts::toPage(int index, bool hasAnimate)
{
    if (m_controller)
        m_controller->toPage(index, hasAnimate);
}

void ScreenPorts::savePreferencesDebounce()
{
    if (m_controller)
        m_controller->savePreferencesDebounce();
}

// Without a controller the answer is the same as for a group with no selection.
std::optional<QString> ScreenPorts::getSelectedProxyName(const QString& groupName)
{
    return m_controller ? m_controller->getSelectedProxyName(groupName) : std::nullopt;
}

void ScreenPorts::updateCurrentSelectedMap(const QString& groupName, const QString& proxyName)
{
    if (m_controller)
        m_controller->updateCurrentSelectedMap(groupName, proxyName);
}

QCoro::Task<> ScreenPorts::changeProxy(const QString& groupName, const QString& proxyName)
{
    if (m_controller) {
        QCoro::Task<> changing = m_controller->changeProxy(groupName, proxyName);
        co_await changing;
    }
}

void ScreenPorts::changeProxyDebounce(const QString& groupName, const QString& proxyName)
{
    if (m_controller)
        m_controller->changeProxyDebounce(groupName, proxyName);
}

std::optional<QString> ScreenPorts::getCurrentGroupName()
{
    return m_controller ? m_controller->getCurrentGroupName() : std::nullopt;
}

void ScreenPorts::updateCurrentGroupName(const QString& groupName)
{
    if (m_controller)
        m_controller->updateCurrentGroupName(groupName);
}

QList<Group> ScreenPorts::getCurrentGroups()
{
    return m_controller ? m_controller->getCurrentGroups() : QList<Group>();
}

// Takes its own copy of the profile before starting, because the parameter is a reference and the
// caller's object may change or go while the update is suspended.
QCoro::Task<> ScreenPorts::updateProfile(const Profile& profile)
{
    if (m_controller) {
        const Profile target = profile;
        QCoro::Task<> updating = m_controller->updateProfile(target);
        co_await updating;
    }
}

// The fallback carries the asked name and no second value, so a card can still be drawn for it.
ProxyCardState ScreenPorts::getProxyCardState(const QString& proxyName)
{
    return m_controller ? m_controller->getProxyCardState(proxyName) : ProxyCardState{proxyName, std::nullopt};
}

// Without a controller no default address is filled in: a given one comes back unchanged, and none
// becomes an empty string.
QString ScreenPorts::getRealTestUrl(const std::optional<QString>& testUrl)
{
    return m_controller ? m_controller->getRealTestUrl(testUrl) : testUrl.value_or(QString());
}

// The fallback is the input in its given order, so the screen shows an unsorted list rather than
// an empty one.
QList<Proxy> ScreenPorts::getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl)
{
    return m_controller ? m_controller->getSortProxies(proxies, testUrl) : proxies;
}

void ScreenPorts::setDelay(const Delay& delay)
{
    if (m_controller)
        m_controller->setDelay(delay);
}

void ScreenPorts::addSortNum()
{
    if (m_controller)
        m_controller->addSortNum();
}

// Asks the core directly and therefore needs no controller. A failure of the test is passed on to
// the awaiting caller.
QCoro::Task<Delay> ScreenPorts::getDelay(const QString& url, const QString& proxyName)
{
    QCoro::Task<Delay> testing = m_core.getDelay(url, proxyName);
    const Delay delay = co_await testing;
    co_return delay;
}

// The text is dropped when there is no interaction object to show it.
void ScreenPorts::showNotifier(const QString& text)
{
    if (m_interaction)
        m_interaction->showNotice(text);
}

// Distinguishes an unreadable reply, given as no value, from an empty list, which means no
// connections. Exceptions not derived from std::exception still reach the caller.
QCoro::Task<std::optional<QList<Connection>>> ScreenPorts::getConnections()
{
    QCoro::Task<std::optional<QList<Connection>>> asking = m_core.getConnections();
    try {
        co_return co_await asking;
    } catch (const std::exception& error) {
        // A reply that cannot be read counts as none: the page keeps what it shows.
        CommonPrint::instance().log(QStringLiteral("getConnections: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

void ScreenPorts::closeConnection(const QString& id)
{
    m_core.closeConnection(id);
}

void ScreenPorts::closeConnections()
{
    m_core.closeConnections();
}

// Reports false without a controller, the same answer a caller gets when nothing was exported.
QCoro::Task<bool> ScreenPorts::exportLogs()
{
    if (!m_controller)
        co_return false;
    QCoro::Task<bool> exporting = m_controller->exportLogs();
    co_return co_await exporting;
}

// Judged by the tracker's list of live home models, so it holds as soon as one is registered.
bool ScreenPorts::isMounted() const
{
    return !m_homes.models().isEmpty();
}

// Runs the function once, at the next home model added. One that is already there does not trigger
// it, so callers test isMounted first. The tracker is the context object: the connection ends with
// the tracker, not with this object.
void ScreenPorts::whenShown(std::function<void()> fn)
{
    QObject::connect(&m_homes, &HomeTracker::added, &m_homes, [fn = std::move(fn)](HomeModel*) { fn(); },
                     Qt::SingleShotConnection);
}

// Runs an action under the loading bar and turns its exceptions into a dialog and a false result,
// so the caller needs no try of its own.
QCoro::Task<bool> ScreenPorts::loadingRun(const std::function<QCoro::Task<void>()>& action,
                                          const std::optional<QString>& title)
{
    // Both arguments are references, and this coroutine can outlive the caller's objects. The
    // copied function also keeps the captures of a lambda coroutine alive while it is suspended.
    const std::function<QCoro::Task<void>()> run = action;
    const std::optional<QString> heading = title;
    QString failure;
    bool ok = true;
    {
        // The home scaffold's loading bar stays on while this or any other run is in flight.
        const ControllerRuns::Scope counted;
        // Covers both the call and the await, since an action may throw before it returns a task.
        try {
            QCoro::Task<void> running = run();
            co_await running;
        } catch (const std::exception& e) {
            ok = false;
            failure = QString::fromStdString(e.what());
        } catch (...) {
            // Such an exception has no text to read, so the failure message stays empty.
            ok = false;
        }
    }
    // Placed after the block so that the run is no longer counted when the dialog appears. Without
    // an interaction object the failure is told by the result alone.
    if (!ok && m_interaction) {
        // Shown without waiting for the dialog to close.
        const QString caption = heading.value_or(m_interaction->catalogText(QStringLiteral("tip")));
        // With no title the caption is the catalogue's text for "tip".
        detach(m_interaction->showMessage(caption, failure, std::nullopt));
    }
    co_return ok;
}

// The answer is known at once; it is a coroutine because the port promises a task.
QCoro::Task<bool> ScreenPorts::canLaunchUrl(const QUrl& url)
{
    co_return LinkOpener::canOpen(url.toString());
}

QCoro::Task<bool> ScreenPorts::launchUrl(const QUrl& url)
{
    co_return LinkOpener::instance()->open(url.toString());
}

// ---- Pages ---------------------------------------------------------------------------------

QCoro::Task<std::optional<QVariant>> ScreenPorts::pushNamed(const QString& route, const QVariant& argument)
{
    // The last argument tells a push (false) from a replacement (true). A null result means there
    // is nothing to wait for, so the caller gets no value immediately.
    PendingResult* pending = ShellEnvironment::instance()->openRoute(route, argument, false);
    if (!pending)
        co_return std::nullopt;
    // Suspends until the opened page delivers its result, which may take as long as the user stays
    // there.
    QCoro::Task<std::optional<QVariant>> waiting = awaitResult(pending);
    co_return co_await waiting;
}

void ScreenPorts::replaceNamed(const QString& route, const QVariant& argument)
{
    (void)ShellEnvironment::instance()->openRoute(route, argument, true);
}

void ScreenPorts::showSnackBar(const QString& text, Millis duration, SnackTone tone)
{
    // The cast below relies on both enumerations having equal numbers. Reordering either one stops
    // the build here instead of showing a message in the wrong tone.
    static_assert(int(SnackTone::plain) == SnackBarMessenger::Plain && int(SnackTone::error) == SnackBarMessenger::Error
                  && int(SnackTone::success) == SnackBarMessenger::Success && int(SnackTone::red) == SnackBarMessenger::Red);
    SnackBarMessenger::instance()->show(text, SnackBarMessenger::Tone(int(tone)), duration);
}

QCoro::Task<> ScreenPorts::restartCore()
{
    if (m_controller) {
        QCoro::Task<> restarting = m_controller->restartCore();
        co_await restarting;
    }
}

void ScreenPorts::updateClashConfigDebounce()
{
    if (m_controller)
        m_controller->updateClashConfigDebounce();
}

// Taken from the configuration in the global state, not from the controller, so it can be asked at
// any time after that state exists.
std::optional<Profile> ScreenPorts::currentProfile()
{
    return globalState().config.currentProfile();
}

// No value is the answer without a controller; otherwise the controller's own text is passed
// through unchanged.
QCoro::Task<std::optional<QString>> ScreenPorts::addProfileFormURL(const QString& url)
{
    if (!m_controller)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> adding = m_controller->addProfileFormURL(url);
    co_return co_await adding;
}

// Unlike checkForUpdate, it lets a failed check reach the caller, who can then tell it from "no
// update".
QCoro::Task<std::optional<QVariantMap>> ScreenPorts::checkForUpdateOrThrow()
{
    QCoro::Task<std::optional<Json>> checking = m_downloads.checkForUpdateOrThrow();
    const std::optional<Json> data = co_await checking;
    co_return variantMapOf(data);
}

// Takes a missing result as well, and hands it on for the controller to treat.
void ScreenPorts::checkUpdateResultHandle(const std::optional<QVariantMap>& data, bool handleError)
{
    if (m_controller)
        detach(m_controller->checkUpdateResultHandle(data, handleError));
}

QCoro::Task<QByteArray> ScreenPorts::backupData()
{
    // Throws rather than returning empty bytes, which a caller could store as a valid backup.
    // Inside a coroutine the exception arrives when the task is awaited.
    if (!m_controller)
        throw std::runtime_error("the application is not ready");
    QCoro::Task<QByteArray> building = m_controller->backupData();
    co_return co_await building;
}

QCoro::Task<> ScreenPorts::recoveryData(const QByteArray& bytes, RecoveryOption option)
{
    // A silent return would look like a completed recovery.
    if (!m_controller)
        throw std::runtime_error("the application is not ready");
    QCoro::Task<> applying = m_controller->recoveryData(bytes, option);
    co_await applying;
}

QCoro::Task<QString> ScreenPorts::updateGeoData(const UpdateGeoDataParams& params)
{
    QCoro::Task<QString> updating = m_core.updateGeoData(params);
    co_return co_await updating;
}

// Looks in the application's home folder and completes without suspending.
QCoro::Task<std::optional<FileInfo>> ScreenPorts::homeFileInfo(const QString& fileName)
{
    co_return fileInfoInFolder(appPath().homeDirPath(), fileName);
}

// Ends normally without a controller, so waiting for it does not guarantee that a configuration
// was flushed.
QCoro::Task<> ScreenPorts::flushClashConfig()
{
    if (!m_controller)
        co_return;
    auto flushing = m_controller->flushClashConfig();
    co_await flushing;
}

void ScreenPorts::updateOrAddHotKeyAction(const HotKeyAction& binding)
{
    if (m_controller)
        m_controller->updateOrAddHotKeyAction(binding);
}

// Depends on setHotKeyManager, not on the controller. A call made before the manager is set is not
// remembered.
void ScreenPorts::setHotKeysSuspended(bool suspended)
{
    if (m_hotKeys)
        m_hotKeys->setSuspended(suspended);
}

} // namespace orv
