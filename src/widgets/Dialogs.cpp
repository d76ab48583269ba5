/*
 * Turns calls for dialogs and notices into signals that the attached host answers. A dialog call
 * makes a PendingResult through makePending, then either emits it with its request or, with no
 * host, dismisses it, so the caller gets a handle in both cases. Notices take another path,
 * through the notice stack, and return nothing. The host must attach before the first dialog call,
 * as requests are not queued for a later one.
 */
#include "widgets/Dialogs.h"

#include "l10n/AppLocalizations.h"

#include <QQmlEngine>

namespace orv {

using namespace Qt::StringLiterals;

QString errorText(const std::exception_ptr& error)
{
    try {
        // Rethrowing is how the object behind an exception_ptr becomes reachable by type. The
        // pointer must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

Dialogs* Dialogs::instance()
{
    static Dialogs* dialogs = new Dialogs;
    return dialogs;
}

Dialogs* Dialogs::create(QQmlEngine*, QJSEngine*)
{
    Dialogs* dialogs = instance();
    QQmlEngine::setObjectOwnership(dialogs, QQmlEngine::CppOwnership);
    return dialogs;
}

PendingResult* Dialogs::makePending()
{
    auto* pending = new PendingResult(this);
    // The handle lives until it finishes, so the QML garbage collector must not delete it earlier.
    QQmlEngine::setObjectOwnership(pending, QQmlEngine::CppOwnership);
    // Kept until a moment after it finished, so every waiter reads its value.
    connect(pending, &PendingResult::finished, pending, &QObject::deleteLater, Qt::QueuedConnection);
    return pending;
}

PendingResult* Dialogs::showCommonDialog(QQmlComponent* content, const QVariantMap& properties)
{
    PendingResult* pending = makePending();
    // Dismissed before the caller has seen it; the queued deletion keeps the returned handle valid
    // until control is back in the event loop.
    if (!m_host || !content)
        pending->dismiss();
    else
        emit dialogRequested(pending, content, properties);
    return pending;
}

PendingResult* Dialogs::showMessage(const QString& title, const QString& message, const QString& confirmText)
{
    return requestMessage(title, message, confirmText, false);
}

PendingResult* Dialogs::showRichMessage(const QString& title, const QString& html, const QString& confirmText)
{
    return requestMessage(title, html, confirmText, true);
}

PendingResult* Dialogs::requestMessage(const QString& title, const QString& message, const QString& confirmText,
                                       bool richText)
{
    PendingResult* pending = makePending();
    if (!m_host)
        pending->dismiss();
    else
        emit messageRequested(pending, title, message,
                              confirmText.isEmpty() ? appLocalizations().confirm() : confirmText, richText);
    return pending;
}

void Dialogs::showNotifier(const QString& text)
{
    // The condition is the notice stack, not m_host: a notice goes out even while no dialog host
    // is attached.
    if (text.isEmpty() || !m_noticeStack)
        return;
    m_noticeStack(text);
    emit notifierRequested(text);
}

PendingResult* Dialogs::showProgress(const QString& message)
{
    PendingResult* pending = makePending();
    if (!m_host)
        pending->dismiss();
    else
        emit progressRequested(pending, message);
    return pending;
}

void Dialogs::updateProgress(PendingResult* dialog, const QString& message)
{
    update(dialog, {{u"message"_s, message}});
}

PendingResult* Dialogs::showTimedMessage(const QString& message, int iconCode)
{
    PendingResult* pending = makePending();
    if (!m_host)
        pending->dismiss();
    else
        emit timedMessageRequested(pending, message, iconCode);
    return pending;
}

void Dialogs::update(PendingResult* dialog, const QVariantMap& properties)
{
    // A late update, such as progress reported after the dialog was cancelled, is dropped here.
    if (dialog && !dialog->done())
        emit updateRequested(dialog, properties);
}

void Dialogs::attachHost(QObject* host)
{
    m_host = host;
    emit hostChanged();
}

void Dialogs::detachHost(QObject* host)
{
    // When a new host attaches before the old one detaches, the old one's call must not clear the
    // new one: attach A, attach B, detach A leaves B.
    if (m_host != host)
        return;
    m_host = nullptr;
    emit hostChanged();
}

} // namespace orv
