#pragma once

// The dialogs of a screen's QML, opened through the dialog presenter of the context its engine
// was handed, as its view-models open theirs:
//
//   PageDialogs.showMessage(L10n.tip, L10n.exportSuccess, "")
//   const pending = PageDialogs.showCommonDialog(form, { model: backup })
//
// An engine handed no context is a fault of the wiring and stops the process (engine::required).

#include "widgets/PendingResult.h"

#include <QObject>
#include <QQmlComponent>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orv {

class DialogPresenter;

class PageDialogsAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PageDialogsAttached(QObject* attachee) : QObject(attachee) {}

    Q_INVOKABLE orv::PendingResult* showCommonDialog(QQmlComponent* content, const QVariantMap& properties = {});
    Q_INVOKABLE orv::PendingResult* showMessage(const QString& title, const QString& message,
                                                const QString& confirmText = {});

private:
    DialogPresenter& presenter() const;
};

class PageDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached only: PageDialogs.showMessage(…) of an item of a page")
    QML_ATTACHED(orv::PageDialogsAttached)

public:
    static PageDialogsAttached* qmlAttachedProperties(QObject* object) { return new PageDialogsAttached(object); }
};

} // namespace orv
