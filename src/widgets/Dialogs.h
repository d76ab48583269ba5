#pragma once

// The dialog and notice functions of the application. The global state calls them through
// DialogPresenter; the kit's implementation hands each request to the DialogHost item of the
// window (one at a time is attached) and finishes the request's PendingResult.

#include "widgets/PendingResult.h"

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

class QQmlEngine;
class QJSEngine;

namespace orv {

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // A modal dialog of the given content; finishes with the value the dialog closes with, or
    // dismissed. Without a window the request is dismissed at once.
    virtual PendingResult* showCommonDialog(QQmlComponent* content, const QVariantMap& properties) = 0;
    // A message dialog: cancel gives false, confirm true, the barrier dismisses.
    virtual PendingResult* showMessage(const QString& title, const QString& message, const QString& confirmText) = 0;
    // The same with a message in rich text; every outside value in it must already be escaped.
    virtual PendingResult* showRichMessage(const QString& title, const QString& html, const QString& confirmText) = 0;
    // A short notice; nothing for an empty text or without a window.
    virtual void showNotifier(const QString& text) = 0;
    // A dialog that neither the barrier nor Escape closes: a spinner and the message. The message
    // can be changed while it is open; the caller closes it through the handle.
    virtual PendingResult* showProgress(const QString& message) = 0;
    virtual void updateProgress(PendingResult* dialog, const QString& message) = 0;
    // A dialog with an icon and a message that closes itself after two seconds.
    virtual PendingResult* showTimedMessage(const QString& message, int iconCode) = 0;
    // How many dialogs are open over the window now (a view of its own window steps aside).
    virtual int openCount() const = 0;
};

// How a dialog is closed: every show… gives a PendingResult, which is also the dialog's handle.
// `close()` or `cancel()` on it closes that dialog only, and only while it is open; the dialog
// on top of it, if any, stays.

// The message of a failure as the user sees it.
QString errorText(const std::exception_ptr& error);


class Dialogs : public QObject, public DialogPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasHost READ hasHost NOTIFY hostChanged)

public:
    static Dialogs* instance();
    static Dialogs* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE PendingResult* showCommonDialog(QQmlComponent* content, const QVariantMap& properties = {}) override;
    // The message is shown as it stands, markup included.
    Q_INVOKABLE PendingResult* showMessage(const QString& title, const QString& message,
                                           const QString& confirmText = {}) override;
    // The message is rich text; every outside value in it must already be escaped.
    Q_INVOKABLE PendingResult* showRichMessage(
        const QString& title, const QString& html, const QString& confirmText = {}) override;
    // Handed to the window's notice stack (setNoticeStack); nothing without one.
    Q_INVOKABLE void showNotifier(const QString& text) override;
    // The one notice stack of the window, which every other notice reaches as well.
    using NoticeStack = std::function<void(const QString& text)>;
    void setNoticeStack(NoticeStack stack) { m_noticeStack = std::move(stack); }

    Q_INVOKABLE orv::PendingResult* showProgress(const QString& message) override;
    Q_INVOKABLE void updateProgress(orv::PendingResult* dialog, const QString& message) override;
    Q_INVOKABLE orv::PendingResult* showTimedMessage(const QString& message, int iconCode) override;
    // Sets properties of the content of an open dialog; nothing once it is closed.
    Q_INVOKABLE void update(orv::PendingResult* dialog, const QVariantMap& properties);

    // A result for a route or sheet of the kit.
    Q_INVOKABLE orv::PendingResult* newPending() { return makePending(); }

    // The window's DialogHost attaches itself while it exists.
    Q_INVOKABLE void attachHost(QObject* host);
    Q_INVOKABLE void detachHost(QObject* host);
    bool hasHost() const { return !m_host.isNull(); }
    // The attached DialogHost's openCount.
    int openCount() const override { return m_host ? m_host->property("openCount").toInt() : 0; }

signals:
    void dialogRequested(orv::PendingResult* pending, QQmlComponent* content, const QVariantMap& properties);
    void messageRequested(orv::PendingResult* pending, const QString& title, const QString& message,
                          const QString& confirmText, bool richText);
    // A notice handed to the notice stack.
    void notifierRequested(const QString& text);
    void progressRequested(orv::PendingResult* pending, const QString& message);
    void timedMessageRequested(orv::PendingResult* pending, const QString& message, int iconCode);
    void updateRequested(orv::PendingResult* pending, const QVariantMap& properties);
    void hostChanged();

private:
    Dialogs() = default;
    PendingResult* makePending();
    PendingResult* requestMessage(const QString& title, const QString& message, const QString& confirmText,
                                  bool richText);
    QPointer<QObject> m_host;
    NoticeStack m_noticeStack;
};

} // namespace orv
