/*
 * Starts the three ways of adding a profile as detached coroutines, so the calls from QML return
 * without waiting for the outcome. The actions and dialogs come from the context read in
 * classBegin(), which has to run before the other methods.
 */
#include "screens/client/profiles/AddProfileModel.h"

#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "services/ScreenSupport.h"
#include "widgets/Dialogs.h"

#include <QJSValue>
#include <QPointer>

namespace orv {

void AddProfileModel::classBegin()
{
    m_context = profilesContextOf(*this);
}

void AddProfileModel::fromQrCode()
{
    if (ProfileActions* actions = context().actions)
        detach(actions->addProfileFormQrCode());
}

void AddProfileModel::fromFile()
{
    if (ProfileActions* actions = context().actions)
        detach(actions->addProfileFormFile());
}

void AddProfileModel::fromUrl(QQmlComponent* dialog)
{
    detach(runFromUrl(dialog));
}

QCoro::Task<> AddProfileModel::runFromUrl(QQmlComponent* dialog)
{
    // The chooser may be gone once the dialog is answered.
    ProfileActions* actions = context().actions;
    // Members are read before the wait; after it the coroutine works on its locals alone.
    QPointer<PendingResult> pending = context().dialogs->showCommonDialog(dialog, {});
    auto answering = awaitResult(pending);
    std::optional<QVariant> answer = co_await answering;
    // An answer from QML can arrive wrapped as a JavaScript value, which the string check below
    // would turn down.
    if (answer && answer->metaType() == QMetaType::fromType<QJSValue>())
        answer = answer->value<QJSValue>().toVariant();
    if (!answer || answer->typeId() != QMetaType::QString || answer->toString().isEmpty())
        co_return;
    {
        // Not awaited by the chooser: the controller reports its own failures.
        auto start = [](ProfileActions* a, const QString& urlArgument) -> QCoro::Task<> {
            // The argument refers to a temporary that ends with the detach statement, so the frame
            // keeps its own copy.
            const QString url = urlArgument;
            auto adding = a->addProfileFormURL(url);
            co_await adding;
        };
        detach(start(actions, answer->toString()));
    }
}

} // namespace orv
