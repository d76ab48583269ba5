/*
 * Loads one stored profile into editable fields and stores it back on save: directly, together
 * with a replaced file, or through a new download when the address changed. Uploaded bytes and
 * accepted editor text both end up in m_pendingBytes, which marks the file as changed and decides
 * which way a save goes. The invokable methods start coroutines and do not wait for them, so each
 * coroutine holds a QPointer to the model and tests it after a wait before using members.
 */
#include "screens/client/profiles/EditProfileModel.h"

#include "bridge/Picker.h"
#include "l10n/AppLocalizations.h"
#include "model/DateTimeExtension.h"
#include "model/ProfileExtension.h"
#include "model/Traffic.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/profiles/ProfileRules.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "services/ScreenSupport.h"
#include "widgets/Dialogs.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace orv {

EditProfileModel::EditProfileModel(QObject* parent) : QObject(parent) {}

EditProfileModel::EditProfileModel(const ProfilesContext& context, QObject* parent)
    : QObject(parent)
    , m_context(checkedProfilesContext(context, *this))
{
}

void EditProfileModel::classBegin()
{
    m_context = profilesContextOf(*this);
}

// A repeated id returns early, so text already typed is not overwritten by the stored values. An
// id that is not in the list leaves the form as it was and emits nothing.
void EditProfileModel::setProfileId(const QString& id)
{
    if (id == m_profile.id)
        return;
    ProfileActions* actions = context().actions;
    if (!actions)
        return;
    for (const Profile& p : actions->profiles())
        if (p.id == id)
            m_profile = p;
    if (m_profile.id != id)
        return;
    m_name = m_profile.label.value_or(QString());
    m_url = m_profile.url;
    m_autoUpdate = m_profile.autoUpdate;
    m_interval = profiles::intervalText(m_profile.autoUpdateDuration);
    emit loaded();
    emit fieldsChanged();
    detach(readFileInfo());
}

QString EditProfileModel::title() const
{
    return profiles::titleOf(m_profile);
}

QString EditProfileModel::fileDesc() const
{
    if (!m_fileSize)
        return {};
    return TrafficValue{*m_fileSize}.show() + u"  ·  "_s
        + DateTimeExtension::lastUpdateTimeDesc(m_fileModified, context().now());
}

QCoro::Task<> EditProfileModel::readFileInfo()
{
    QPointer<EditProfileModel> self(this);
    const ProfileServices services = *context().profileServices;
    if (!services.paths || !isValidProfileId(m_profile.id))
        co_return;
    auto locating = services.paths->getProfilePath(m_profile.id);
    const QString path = co_await locating;
    const QFileInfo info(path);
    // An upload or edit may have arrived during the wait; its size and time must not be replaced
    // by those of the file on disk. self is tested first because m_pendingBytes belongs to the
    // model.
    if (!self || !info.isFile() || m_pendingBytes)
        co_return;
    m_fileSize = info.size();
    m_fileModified = info.lastModified();
    emit fileInfoChanged();
}

void EditProfileModel::setPending(const QByteArray& bytes, qint64 size)
{
    m_pendingBytes = bytes;
    // Without an earlier file size the description stays empty; the signal still goes out, because
    // fileChanged depends on it too.
    if (m_fileSize) {
        m_fileSize = size;
        m_fileModified = context().now();
    }
    emit fileInfoChanged();
}

// All three errors are set on each call, so one from an earlier try clears once its field is
// right. isUrl() looks at the stored address, not the edited one: a subscription whose address
// field was emptied still has that field checked.
bool EditProfileModel::validate()
{
    m_nameError = profiles::nameError(m_name);
    m_urlError = isUrl() ? profiles::urlError(m_url) : QString();
    m_intervalError = isUrl() && m_autoUpdate ? profiles::intervalError(m_interval) : QString();
    emit errorsChanged();
    return m_nameError.isEmpty() && m_urlError.isEmpty() && m_intervalError.isEmpty();
}

void EditProfileModel::save()
{
    detach(discard(runSave()));
}

// Gives false when nothing was stored: a save is running, a field is wrong, there are no profile
// operations, or the file could not be written. True after a changed address means only that the
// download was started.
QCoro::Task<bool> EditProfileModel::runSave()
{
    if (m_saving || !validate())
        co_return false;
    const ProfilesContext deps = context();
    ProfileActions* actions = deps.actions;
    if (!actions)
        co_return false;
    QPointer<EditProfileModel> self(this);
    // The list is read again because the profile may have changed since the form loaded; values
    // the form does not edit are then taken from the newest state instead of m_profile.
    Profile base = m_profile;
    for (const Profile& p : actions->profiles())
        if (p.id == m_profile.id)
            base = p;
    Profile next = base;
    next.label = m_name;
    next.url = m_url;
    next.autoUpdate = m_autoUpdate;
    // A hidden interval field is not checked: a text that is no interval keeps the stored one.
    if (const auto minutes = profiles::parseInterval(m_interval))
        if (const auto duration = profiles::intervalDuration(*minutes))
            next.autoUpdateDuration = *duration;
    const bool urlChanged = m_url != base.url;
    const AppLocalizations& l = appLocalizations();

    if (m_pendingBytes) {
        const QByteArray bytes = *m_pendingBytes;
        // Set before the first wait of this branch, so a second save during the question or the
        // writing returns at the top.
        m_saving = true;
        emit savingChanged();
        if (!next.url.isEmpty() && next.autoUpdate) {
            auto asking = confirmMessage(*deps.dialogs, l.tip(), l.profileHasUpdate());
            if (co_await asking)
                next.autoUpdate = false;
        }
        std::exception_ptr failure;
        std::optional<Profile> saved;
        try {
            auto writing = ProfileExtension::saveFile(next, bytes, *deps.profileServices);
            saved = co_await writing;
        } catch (...) {
            failure = std::current_exception();
        }
        // The flag is reset after success and failure alike, but only on a living model. The store
        // below works on locals, so a written file gets its profile stored even when the form has
        // gone.
        if (self) {
            m_saving = false;
            emit savingChanged();
        }
        if (failure) {
            // The form stays open with the pending file; nothing is stored.
            deps.dialogs->showMessage(l.tip(), errorText(failure), QString());
            co_return false;
        }
        actions->setProfileAndAutoApply(*saved);
    } else if (!urlChanged) {
        actions->setProfileAndAutoApply(next);
    } else {
        // The new address is downloaded under the home loading bar once the form has closed.
        DialogPresenter* dialogs = deps.dialogs;
        TimerSource* timers = deps.timers;
        // Captures would live in the lambda object, which is destroyed at the end of this branch
        // while the coroutine still sleeps. Parameters are copied into the coroutine's own frame,
        // so everything is passed that way.
        auto download = [](ProfileActions* actions, DialogPresenter* dialogs, TimerSource* timers,
                           Profile profile) -> QCoro::Task<> {
            std::exception_ptr failure;
            {
                const ControllerRuns::Scope counted;
                try {
                    auto pausing = sleepFor(*timers, Millis(300));
                    co_await pausing;
                    auto updating = actions->updateProfile(profile);
                    co_await updating;
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            if (failure)
                dialogs->showMessage(appLocalizations().tip(), errorText(failure), QString());
        };
        detach(download(actions, dialogs, timers, next));
    }
    if (self)
        emit closeRequested();
    co_return true;
}

void EditProfileModel::requestLeave()
{
    detach(runLeave());
}

// Only a pending file leads to the question; edits to the name or address alone are dropped. After
// a yes, save() closes the form, or leaves it open when validation or writing fails.
QCoro::Task<> EditProfileModel::runLeave()
{
    if (!m_pendingBytes) {
        emit closeRequested();
        co_return;
    }
    QPointer<EditProfileModel> self(this);
    const AppLocalizations& l = appLocalizations();
    auto asking = confirmMessage(*context().dialogs, l.tip(), l.fileIsUpdate());
    const bool wantsSave = co_await asking;
    if (!self)
        co_return;
    if (wantsSave)
        save();
    else
        emit closeRequested();
}

void EditProfileModel::upload()
{
    detach(runUpload());
}

QCoro::Task<> EditProfileModel::runUpload()
{
    QPointer<EditProfileModel> self(this);
    // The page may be gone when the picker answers.
    DialogPresenter* dialogs = context().dialogs;
    std::optional<PickedFile> picked;
    std::exception_ptr failure;
    try {
        auto picking = picker().pickerFile();
        picked = co_await picking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        dialogs->showNotifier(errorText(failure));
        co_return;
    }
    if (!self || !picked || picked->bytes.isEmpty())
        co_return;
    setPending(picked->bytes, picked->bytes.size());
}

void EditProfileModel::openEditor()
{
    detach(runOpenEditor());
}

// m_editedText serves as a cache: the first opening reads the file, later ones reuse that text or
// the one last returned by the editor. A failed read is not cached, so the next opening tries
// again.
QCoro::Task<> EditProfileModel::runOpenEditor()
{
    QPointer<EditProfileModel> self(this);
    if (!m_editedText) {
        const ProfileServices services = *context().profileServices;
        QString text;
        std::exception_ptr failure;
        try {
            if (!services.paths || !isValidProfileId(m_profile.id))
                throw std::runtime_error("the profiles folder is not available");
            auto locating = services.paths->getProfilePath(m_profile.id);
            const QString path = co_await locating;
            QFile file(path);
            // A file that does not exist gives an empty text to start from; one that exists but
            // cannot be opened is a failure.
            if (file.exists() && !file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            text = QString::fromUtf8(file.readAll());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            context().dialogs->showMessage(appLocalizations().tip(), errorText(failure), QString());
            co_return;
        }
        m_editedText = text;
    }
    emit editorRequested(title(), *m_editedText);
}

void EditProfileModel::editorSave(const QString& text)
{
    detach(discard(runEditorSave(text)));
}

QCoro::Task<bool> EditProfileModel::runEditorSave(const QString& textArgument)
{
    // A coroutine keeps a reference parameter as a reference, and the caller's string may be gone
    // after the first wait, hence the copy.
    const QString text = textArgument;
    QPointer<EditProfileModel> self(this);
    const ProfilesContext deps = context();
    const ProfileServices services = *deps.profileServices;
    QString message;
    std::exception_ptr failure;
    try {
        if (!services.validator)
            throw std::runtime_error("the core is not available");
        auto checking = services.validator->validateConfig(text);
        message = co_await checking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        deps.dialogs->showMessage(appLocalizations().tip(), errorText(failure), QString());
        co_return false;
    }
    // An exception above means the check could not be carried out; a non-empty message is the
    // validator's objection to the text.
    if (!message.isEmpty()) {
        deps.dialogs->showMessage(appLocalizations().tip(), message, QString());
        co_return false;
    }
    if (self)
        emit editorAccepted(text);
    co_return true;
}

PendingResult* EditProfileModel::editorLeave(const QString& text)
{
    auto* answer = new PendingResult(this);
    // The task runs at once up to its first wait, so for an unchanged text the answer is already
    // resolved when it is returned.
    detach(runEditorLeave(text, answer));
    return answer;
}

QCoro::Task<> EditProfileModel::runEditorLeave(
    const QString& textArgument, const QPointer<PendingResult>& answerArgument)
{
    const QString text = textArgument;
    const QPointer<PendingResult> answer = answerArgument;
    if (m_editedText && text == *m_editedText) {
        if (answer)
            answer->resolve(true);
        co_return;
    }
    QPointer<EditProfileModel> self(this);
    auto asking = confirmMessage(*context().dialogs, title(), appLocalizations().hasCacheChange());
    const bool keep = co_await asking;
    if (!self) {
        if (answer)
            answer->resolve(true);
        co_return;
    }
    if (keep) {
        // The save closes the editor itself when the core accepts the text.
        if (answer)
            answer->resolve(false);
        editorSave(text);
        co_return;
    }
    if (answer)
        answer->resolve(true);
}

void EditProfileModel::editorReturned(const QString& text)
{
    // The next opening and the next leave check start from this text. The size passed on counts
    // UTF-8 bytes, not characters: "é" has length 1 in the QString and 2 in bytes.
    m_editedText = text;
    const QByteArray bytes = text.toUtf8();
    setPending(bytes, bytes.size());
}

} // namespace orv
