/*
 * Checks and supplies the context the profile view-models run on, and holds the small coroutines
 * their flows share. A view-model gets its engine's context through profilesContextOf(), which
 * passes it through the same check as a context handed in directly. The coroutines turn a timer or
 * a dialog into something a flow can await.
 */
#include "screens/client/profiles/ProfilesContext.h"

#include "screens/client/profiles/ProfileActions.h"
#include "model/Future.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"

#include <QJSValue>
#include <QPointer>

namespace orv {

// Hands back the very reference it was given, so a caller that keeps the context must copy it.
const ProfilesContext& checkedProfilesContext(const ProfilesContext& context, const QObject& viewModel)
{
    (void)engine::required(context.actions, viewModel, "profile actions");
    (void)engine::required(context.api, viewModel, "panel client");
    (void)engine::required(context.dialogs, viewModel, "dialogs");
    (void)engine::required(context.profileServices, viewModel, "profile services");
    (void)engine::required(context.timers, viewModel, "timer source");
    if (!context.now)
        engine::missing(viewModel, "clock");
    (void)engine::required(context.selectors, viewModel, "selectors");
    return context;
}

const ProfilesContext& profilesContextOf(const QObject& viewModel)
{
    return checkedProfilesContext(engine::contextOf<ProfilesContext>(viewModel), viewModel);
}

QCoro::Task<> sleepFor(TimerSource& timers, Millis duration)
{
    // The callback holds its own copy of the completer; completing it resumes the wait below.
    Completer<bool> done;
    timers.start(duration, [done] { done.complete(true); });
    Future<bool> future = done.future();
    co_await future;
}

QCoro::Task<> discard(QCoro::Task<bool>&& started)
{
    // The parameter is only a reference, so the task is moved into this coroutine's frame to
    // outlive the caller's temporary.
    QCoro::Task<bool> task = std::move(started);
    co_await task;
}

QCoro::Task<bool> confirmMessage(DialogPresenter& dialogs, const QString& title, const QString& message)
{
    QPointer<PendingResult> dialog = dialogs.showMessage(title, message, QString());
    auto answering = awaitResult(dialog);
    std::optional<QVariant> answer = co_await answering;
    // QML hands script values over as they are.
    if (answer && answer->metaType() == QMetaType::fromType<QJSValue>())
        answer = answer->value<QJSValue>().toVariant();
    // A missing answer or one of another type counts as a refusal; the type test matters because
    // toBool() would turn the string "true" into true.
    co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

} // namespace orv
