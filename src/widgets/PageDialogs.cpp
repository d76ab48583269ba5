/*
 * Forwards a page's dialog calls to the presenter held by its engine's PageContext, looking it up
 * on each call instead of storing it.
 */
#include "widgets/PageDialogs.h"

#include "app/PageContext.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"

namespace orv {

DialogPresenter& PageDialogsAttached::presenter() const
{
    // The constructor makes the attachee this object's parent, so parent() is the page's object.
    const QObject& page = *parent();
    return engine::required(engine::contextOf<PageContext>(page).dialogs, page, "dialogs");
}

PendingResult* PageDialogsAttached::showCommonDialog(QQmlComponent* content, const QVariantMap& properties)
{
    return presenter().showCommonDialog(content, properties);
}

PendingResult* PageDialogsAttached::showMessage(const QString& title, const QString& message,
                                                const QString& confirmText)
{
    return presenter().showMessage(title, message, confirmText);
}

} // namespace orv
