/*
 * Runs the longer profile operations: updating one or all subscriptions, exporting a profile's
 * file and deleting after a question. Updates mark the stored profile as updating, download
 * through ProfileActions and take the mark back on failure, while a successful download stores the
 * profile itself. Arguments arrive as references and are copied first, since a coroutine can
 * outlive its caller's objects once it waits. Update and export failures end in a dialog;
 * updateAll() gathers its failures into one.
 */
#include "screens/client/profiles/ProfileFlows.h"

#include "l10n/AppLocalizations.h"
#include "model/ProfileExtension.h"
#include "bridge/Picker.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/profiles/ProfileRules.h"
#include "services/ScreenSupport.h"
#include "widgets/Dialogs.h"

#include <QFile>
#include <QStringList>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace orv {

// setProfile() appends an absent profile, so writing back without this look would bring back one
// deleted during its download.
void storeIfPresent(ProfileActions& actions, const Profile& profile)
{
    for (const Profile& p : actions.profiles())
        if (p.id == profile.id) {
            actions.setProfile(profile);
            return;
        }
}

namespace {

Profile withUpdating(Profile profile, bool updating)
{
    profile.isUpdating = updating;
    return profile;
}

QCoro::Task<> updateOne(
    ProfileActions* actions, const Profile& profileArgument, const std::shared_ptr<QStringList>& linesArgument)
{
    const Profile profile = profileArgument;
    const std::shared_ptr<QStringList> lines = linesArgument;
    actions->setProfile(withUpdating(profile, true));
    std::exception_ptr failure;
    try {
        auto updating = actions->updateProfile(profile);
        co_await updating;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // One line per failed profile: the title "Home" with the error "timeout" adds "Home:
        // timeout " and a line break.
        lines->append(profiles::titleOf(profile) + u": "_s + errorText(failure) + u" \n"_s);
        storeIfPresent(*actions, withUpdating(profile, false));
    }
}

} // namespace

namespace profileFlows {

QCoro::Task<> updateAll(const ProfilesContext& contextRef)
{
    const ProfilesContext context = contextRef;
    ProfileActions* actions = context.actions;
    if (!actions)
        co_return;
    auto lines = std::make_shared<QStringList>();
    std::vector<QCoro::Task<>> tasks;
    // A task starts running when it is made, so the downloads can overlap and the loop below only
    // waits for them to end. profiles() returns a list by value, so the setProfile() calls in
    // updateOne() do not disturb this iteration.
    for (const Profile& p : actions->profiles())
        if (!p.url.isEmpty())
            tasks.push_back(updateOne(actions, p, lines));
    for (auto& task : tasks)
        co_await task;
    if (!lines->isEmpty())
        context.dialogs->showMessage(appLocalizations().tip(), lines->join(QString()), QString());
}

QCoro::Task<> sync(const ProfilesContext& contextRef, const Profile& profileRef)
{
    const ProfilesContext context = contextRef;
    const Profile profile = profileRef;
    ProfileActions* actions = context.actions;
    if (!actions || profile.url.isEmpty())
        co_return;
    // The mark is cleared in this copy, so neither the download nor the write-back after a failure
    // carries a stale one.
    const Profile target = withUpdating(profile, false);
    actions->setProfile(withUpdating(target, true));
    std::exception_ptr failure;
    try {
        auto updating = actions->updateProfile(target);
        co_await updating;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        storeIfPresent(*actions, target);
        context.dialogs->showMessage(appLocalizations().tip(), errorText(failure), QString());
    }
}

// stillShown must hold a callable; it is asked after a successful save and mutes the success note
// when it answers false. A failure is shown regardless.
QCoro::Task<> exportFile(const ProfilesContext& contextRef, const Profile& profileRef,
                         const std::function<bool()>& stillShownRef)
{
    const ProfilesContext context = contextRef;
    const Profile profile = profileRef;
    const std::function<bool()> stillShown = stillShownRef;
    std::exception_ptr failure;
    bool saved = false;
    {
        const ControllerRuns::Scope counted;
        try {
            auto locating = ProfileExtension::getFile(profile, *context.profileServices);
            const QString path = co_await locating;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QByteArray bytes = file.readAll();
            auto saving = picker().saveFile(profiles::titleOf(profile), bytes);
            // An empty answer means that nothing was saved, and then neither message appears.
            saved = (co_await saving).has_value();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        context.dialogs->showMessage(appLocalizations().tip(), errorText(failure), QString());
    else if (saved && stillShown())
        context.dialogs->showNotifier(appLocalizations().exportSuccess());
}

QCoro::Task<> remove(const ProfilesContext& contextRef, const QString& idRef)
{
    const ProfilesContext context = contextRef;
    const QString id = idRef;
    const AppLocalizations& l = appLocalizations();
    auto asking = confirmMessage(*context.dialogs, l.tip(), l.deleteProfileTip());
    if (!co_await asking)
        co_return;
    if (ProfileActions* actions = context.actions) {
        auto deleting = actions->deleteProfile(id);
        co_await deleting;
    }
}

} // namespace profileFlows

} // namespace orv
