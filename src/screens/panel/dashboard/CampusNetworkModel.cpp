/*
 * Switches campus mode on and off by changing the clash configuration and the DNS override
 * together, then restarting the core and updating the current profile. change() starts one
 * detached run: switchOn() asks first and goes on to enable(), while disable() starts at once. A
 * stored record links the two, written before enabling changes settings and read back to undo
 * them. isOn is never set by a run; it follows the two settings through refresh(). Runs can
 * outlive the model, so they hold a guarded pointer and check it before touching members after a
 * wait.
 */
#include "CampusNetworkModel.h"

#include "app/GlobalState.h"
#include "app/PagePorts.h"
#include "app/Providers.h"
#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"

#include <exception>
#include <stdexcept>

namespace orv {

using namespace Qt::StringLiterals;

QCoro::Task<bool> KitCampusDialogs::confirm(const QString& title, const QString& warning)
{
    // The message is shown as rich text, so the warning is escaped; a "<" in it appears as a
    // character instead of starting a tag.
    const QString html = u"<span style=\"color:#F44336\">"_s + warning.toHtmlEscaped() + u"</span>"_s;
    PendingResult* pending = m_dialogs.showRichMessage(title, html, {});
    auto answering = awaitResult(pending);
    const std::optional<QVariant> answer = co_await answering;
    // A dialog that ends without an answer counts as a no.
    co_return answer && answer->toBool();
}

// One progress dialog at a time, changed in place.
void KitCampusDialogs::showProgress(const QString& message)
{
    // A progress dialog that is already done cannot be updated, so a new one is opened in its
    // place.
    if (m_progress && !m_progress->done())
        m_dialogs.updateProgress(m_progress, message);
    else
        m_progress = m_dialogs.showProgress(message);
}

void KitCampusDialogs::closeProgress()
{
    if (m_progress)
        m_progress->close();
    // Forgetting the dialog makes the next showProgress() open a new one. Calling this with none
    // open does nothing.
    m_progress = nullptr;
}

void KitCampusDialogs::showMessage(const QString& message, int iconCode)
{
    (void)m_dialogs.showTimedMessage(message, iconCode);
}

CampusNetworkModel::CampusNetworkModel(QObject* parent) : QObject(parent) {}

CampusNetworkModel::CampusNetworkModel(const CampusNetworkServices& services, QObject* parent) : QObject(parent)
{
    attach(services);
}

CampusNetworkModel::~CampusNetworkModel() = default;

void CampusNetworkModel::classBegin()
{
    attach(engine::contextOf<CampusNetworkServices>(*this));
}

// Only the address of the services is kept, so they must outlive the model. The closing refresh()
// picks up the current settings, since the connections report later changes only.
void CampusNetworkModel::attach(const CampusNetworkServices& services)
{
    m_services = &services;
    StateProviders& state = providers();
    connect(&state.patchClashConfig, &Observable::changed, this, &CampusNetworkModel::refresh);
    connect(&state.overrideDns, &Observable::changed, this, &CampusNetworkModel::refresh);
    refresh();
}

void CampusNetworkModel::refresh()
{
    const StateProviders& state = providers();
    // The mode counts as on only with both settings: hosts in use but the DNS override off reads
    // as off.
    const bool on = state.patchClashConfig.state().dns.useHosts && state.overrideDns.state();
    if (on == m_isOn)
        return;
    m_isOn = on;
    emit isOnChanged();
}

void CampusNetworkModel::setRunning(bool value)
{
    if (value == m_running)
        return;
    m_running = value;
    emit runningChanged();
}

void CampusNetworkModel::change(bool value)
{
    // Only inside the home screen, whose controller the runs need; one run at a time.
    if (!ports() || m_running)
        return;
    if (value)
        detach(switchOn());
    else
        detach(disable());
}

QCoro::Task<> CampusNetworkModel::switchOn()
{
    QPointer<CampusNetworkModel> self(this);
    // Held while the question is open, so that a second change() does not ask again.
    setRunning(true);
    QCoro::Task<bool> asking = dialogs().confirm(appLocalizations().campusnetworkmode(), appLocalizations().pleasenote());
    const bool confirmed = co_await asking;
    if (!self)
        co_return;
    // Released whatever the answer; after a yes, enable() takes it again for its own run.
    self->setRunning(false);
    if (!confirmed)
        co_return;
    QCoro::Task<> enabling = self->enable();
    co_await enabling;
}

namespace {

QCoro::Task<std::optional<CampusRecord>> readStoredRecord(const CampusNetworkServices& services)
{
    QCoro::Task<std::optional<QString>> reading = services.readRecord();
    const std::optional<QString> text = co_await reading;
    // A missing and an empty record mean the same: nothing was stored.
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return CampusRules::recordFromText(*text);
}

QCoro::Task<bool> storeRecord(const CampusNetworkServices& services, const CampusRecord& recordRef)
{
    // The text is built before the first wait, so the caller's record is not read after it.
    const QString text = CampusRules::recordText(recordRef);
    QCoro::Task<bool> writing = services.writeRecord(text);
    co_return co_await writing;
}

} // namespace

// Shared last step of both runs. The port is kept in a local, so the restart and the update go on
// even if the model goes meanwhile. Errors are passed to the caller, which words the message.
QCoro::Task<> CampusNetworkModel::restartAndUpdate(const QString& restartingText)
{
    QPointer<CampusNetworkModel> self(this);
    PagePorts* port = ports();
    if (!port)
        co_return;
    // The configuration update is requested before the restart, ahead of the wait for the core.
    port->updateClashConfigDebounce();
    dialogs().showProgress(restartingText);
    QCoro::Task<> restarting = port->restartCore();
    co_await restarting;
    const std::optional<Profile> profile = port->currentProfile();
    // Without a profile, or with one that has no address, there is nothing to download, and the
    // run counts as complete.
    if (!profile || profile->url.isEmpty())
        co_return;
    // Only the progress text needs the model; the update below runs without it.
    if (self)
        dialogs().showProgress(appLocalizations().updateNodeSubscription());
    QCoro::Task<> updating = port->updateProfile(*profile);
    co_await updating;
}

QCoro::Task<> CampusNetworkModel::enable()
{
    QPointer<CampusNetworkModel> self(this);
    // The engine's, or the test's: they outlive the model, which may go during a run.
    const CampusNetworkServices& services = *m_services;
    setRunning(true);
    CampusDialogs& shown = dialogs();
    shown.showProgress(appLocalizations().enablecampusnetwork());
    StateProviders& state = providers();
    const ClashConfig before = state.patchClashConfig.state();
    const bool overrideBefore = state.overrideDns.state();
    // These two flags tell the end of the run how far it got: neither set means no setting was
    // touched, changed alone means settings can be put back, and restarting means the core may
    // already have them.
    bool changed = false;
    bool restarting = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<RemoteConfig> fetching = services.fetchConfig();
        const RemoteConfig config = co_await fetching;
        const CampusRules::ParsedEntries parsed = CampusRules::parseEntries(config.campusHostTexts());
        if (parsed.skipped > 0)
            commonPrint().log(u"校园网: 跳过 %1 条无效的 hosts 条目"_s.arg(parsed.skipped));
        if (parsed.entries.isEmpty()) {
            // This return skips the common ending, so it closes the dialog and releases the run
            // itself. The dialog is closed even when the model is gone.
            shown.closeProgress();
            if (self) {
                shown.showMessage(appLocalizations().noFoundSubscription(), kErrorIcon);
                self->setRunning(false);
            }
            co_return;
        }
        QCoro::Task<std::optional<CampusRecord>> reading = readStoredRecord(services);
        const std::optional<CampusRecord> earlier = co_await reading;
        // Settings read again: the fetch may have taken a while.
        const CampusRules::EnableResult next = CampusRules::enable(
            state.patchClashConfig.state(), state.overrideDns.state(), parsed.entries, earlier);
        // The note comes first, so that switching off can always undo what follows.
        QCoro::Task<bool> storing = storeRecord(services, next.record);
        // A refused write becomes an exception while changed is still false, so the run ends with
        // an error and the settings untouched.
        if (!co_await storing)
            throw std::runtime_error(appLocalizations().campusSettingsNotSaved().toStdString());
        changed = true;
        state.patchClashConfig.setState(next.config);
        state.overrideDns.setState(next.overrideDns);
        services.ports->savePreferencesDebounce();
        // Set before the call, so a failure anywhere inside the restart or the profile update
        // counts as past the point of undoing.
        restarting = true;
        QCoro::Task<> runs = restartAndUpdate(appLocalizations().campusnetworklaunched());
        co_await runs;
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed before the model is checked, otherwise the dialog would stay open when the model went
    // during the run.
    shown.closeProgress();
    // For example, if savePreferencesDebounce() throws, both settings are restored and the record
    // is removed. If restartCore() throws, restarting is true and this is skipped.
    if (failure && changed && !restarting) {
        // Nothing reached the core yet: put everything back as it was.
        state.patchClashConfig.setState(before);
        state.overrideDns.setState(overrideBefore);
        services.removeRecord();
    }
    if (!self)
        co_return;
    self->setRunning(false);
    if (!failure) {
        shown.showMessage(appLocalizations().enableandtakeeffect(), kSuccessIcon);
        co_return;
    }
    QString text = appLocalizations().enablefailed() + u": "_s + GlobalState::errorText(failure);
    // The settings were kept in this case, so the error text adds that the mode stays on.
    if (restarting)
        text += u' ' + appLocalizations().campusModeStaysOn();
    shown.showMessage(text, kErrorIcon);
}

// The reverse run, without a question first. A failure while reading the record leaves the
// settings alone, because they change only afterwards. A later failure does not switch the mode
// back on; it only changes the closing message.
QCoro::Task<> CampusNetworkModel::disable()
{
    QPointer<CampusNetworkModel> self(this);
    // The engine's, or the test's: they outlive the model, which may go during a run.
    const CampusNetworkServices& services = *m_services;
    setRunning(true);
    CampusDialogs& shown = dialogs();
    shown.showProgress(appLocalizations().turnoffcampusmode());
    StateProviders& state = providers();
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<CampusRecord>> reading = readStoredRecord(services);
        const std::optional<CampusRecord> record = co_await reading;
        // Runs without a record too; CampusRules then gets an empty optional. The settings are
        // read after the wait, so changes made meanwhile are taken into account.
        const CampusRules::DisableResult next
            = CampusRules::disable(state.patchClashConfig.state(), state.overrideDns.state(), record);
        state.patchClashConfig.setState(next.config);
        state.overrideDns.setState(next.overrideDns);
        services.ports->savePreferencesDebounce();
        // The record goes only after the settings computed from it are in place, so an earlier
        // failure leaves it for another attempt.
        if (record)
            services.removeRecord();
        QCoro::Task<> runs = restartAndUpdate(appLocalizations().campusmodeoff());
        co_await runs;
    } catch (...) {
        failure = std::current_exception();
    }
    shown.closeProgress();
    if (!self)
        co_return;
    self->setRunning(false);
    if (!failure)
        shown.showMessage(appLocalizations().campusmodeoffsuccess(), kSuccessIcon);
    else
        shown.showMessage(appLocalizations().campusmodeofffailed() + u": "_s + GlobalState::errorText(failure), kErrorIcon);
}

} // namespace orv
