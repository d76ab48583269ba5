/*
 * Resolves what the profile screens depend on: each getter prefers the member set in ProfilesDeps
 * and otherwise takes the process-wide object. Both profilesDeps() and the current profile actions
 * live in function-local statics shared by the whole process. The choice is made at each call, so
 * a member changed later affects the next call.
 */
#include "screens/client/profiles/ProfilesDeps.h"

#include "screens/client/profiles/ProfileActions.h"
#include "model/Future.h"
#include "services/ApiService.h"
#include "widgets/Dialogs.h"

#include <QJSValue>
#include <QPointer>

namespace orv {

namespace {
// Returns a reference to the static pointer, so current() and setCurrent() share one slot, which
// is null until set.
ProfileActions*& currentActions()
{
    static ProfileActions* actions = nullptr;
    return actions;
}
} // namespace

ProfileActions* ProfileActions::current()
{
    return currentActions();
}

void ProfileActions::setCurrent(ProfileActions* actions)
{
    currentActions() = actions;
}

// Unlike the getters that return references, this may give null, when neither the member nor the
// process-wide actions are set.
ProfileActions* ProfilesDeps::actionsOrDefault() const
{
    return actions ? actions : ProfileActions::current();
}

ApiService& ProfilesDeps::apiOrDefault() const
{
    return api ? *api : apiService();
}

DialogPresenter& ProfilesDeps::dialogsOrDefault() const
{
    return dialogs ? *dialogs : *Dialogs::instance();
}

ProfileServices ProfilesDeps::servicesOrDefault() const
{
    return profileServices ? *profileServices : ProfileServices::current();
}

TimerSource& ProfilesDeps::timersOrDefault() const
{
    return timers ? *timers : TimerSource::current();
}

QDateTime ProfilesDeps::nowOrDefault() const
{
    return now ? now() : QDateTime::currentDateTime();
}

ProfilesDeps& profilesDeps()
{
    static ProfilesDeps deps;
    return deps;
}

QCoro::Task<> sleepFor(Millis duration)
{
    Completer<bool> done;
    // The source is looked up when the wait begins; changing the deps afterwards does not move a
    // running wait.
    profilesDeps().timersOrDefault().start(duration, [done] { done.complete(true); });
    Future<bool> future = done.future();
    co_await future;
}

// Taken by value, the task lives in this coroutine's frame until it finishes.
QCoro::Task<> discard(QCoro::Task<bool> task)
{
    co_await task;
}

QCoro::Task<bool> confirmMessage(DialogPresenter& dialogs, QString title, QString message)
{
    QPointer<PendingResult> dialog = dialogs.showMessage(title, message, QString());
    auto answering = awaitResult(dialog);
    std::optional<QVariant> answer = co_await answering;
    // QML hands script values over as they are.
    if (answer && answer->metaType() == QMetaType::fromType<QJSValue>())
        answer = answer->value<QJSValue>().toVariant();
    // Only a real boolean true confirms; no answer, or a value of another type, gives false.
    co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

} // namespace orv
