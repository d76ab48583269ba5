/*
 * Turns dialog results into awaitable yes/no answers and passes notices, links and catalog lookups
 * on to the kit. Both message methods ask Dialogs for a PendingResult at once and leave the
 * waiting to answerOf.
 */
#include "shell/ShellInteraction.h"

#include "l10n/AppLocalizations.h"
#include "shell/MessageManager.h"
#include "widgets/Dialogs.h"
#include "widgets/LinkOpener.h"

namespace orv {

namespace {
QCoro::Task<std::optional<bool>> answerOf(PendingResult* pending)
{
    QCoro::Task<std::optional<QVariant>> waiting = awaitResult(pending);
    const std::optional<QVariant> answer = co_await waiting;
    // No answer stays distinct from a refusal: an empty result gives nullopt, a variant holding
    // false gives false.
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}
} // namespace

// Not a coroutine itself: the texts are handed over before anything waits.
QCoro::Task<std::optional<bool>> ShellInteraction::showMessage(
    const QString& title, const QString& message, const std::optional<QString>& confirmText)
{
    // An absent confirmText reaches the dialog as an empty string.
    return answerOf(Dialogs::instance()->showMessage(title, message, confirmText.value_or(QString())));
}

QCoro::Task<std::optional<bool>> ShellInteraction::showRichMessage(
    const QString& title, const QString& html, const std::optional<QString>& confirmText)
{
    return answerOf(Dialogs::instance()->showRichMessage(title, html, confirmText.value_or(QString())));
}

void ShellInteraction::showNotice(const QString& text)
{
    // An empty text shows no toast at all.
    if (!text.isEmpty())
        m_messages.message(text);
}

void ShellInteraction::launchUrl(const QString& url)
{
    (void)LinkOpener::instance()->open(url);
}

QString ShellInteraction::catalogText(const QString& key)
{
    return AppLocalizations::messageByKey(key);
}

} // namespace orv
