/*
 * Holds the inputs of a withdrawal or transfer form and sends them to the panel through the page's
 * ApiService. The submit slots detach a coroutine that checks the input, then hands the request to
 * the shared submit, which alone switches m_submitting and decides what the user is told. A page
 * has to be set first, since without one both runs end silently.
 */
#include "screens/panel/profile/CommissionDialogModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/profile/ProfileRules.h"
#include "screens/panel/profile/ProfileViewModel.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

using namespace Qt::StringLiterals;

namespace orv {

void CommissionDialogModel::setPage(ProfileViewModel* page)
{
    if (m_page == page)
        return;
    m_page = page;
    m_notifier.publish();
}

void CommissionDialogModel::setMethods(const QStringList& methods)
{
    // A new list drops the earlier choice even if that method is still offered. An empty list
    // leaves no selection and puts selectedIndex at -1.
    m_methods = methods;
    m_selected = methods.isEmpty() ? QString() : methods.first();
    m_notifier.publish();
}

void CommissionDialogModel::setSelectedMethod(const QString& method)
{
    // A method outside m_methods is ignored, so the list has to be set before a choice can stick.
    if (m_selected == method || !m_methods.contains(method))
        return;
    m_selected = method;
    m_notifier.publish();
}

void CommissionDialogModel::setAccount(const QString& text)
{
    if (m_account == text)
        return;
    m_account = text;
    m_notifier.publish();
}

void CommissionDialogModel::setAmount(const QString& text)
{
    if (m_amount == text)
        return;
    m_amount = text;
    m_notifier.publish();
}

void CommissionDialogModel::setSubmitting(bool value)
{
    if (m_submitting == value)
        return;
    m_submitting = value;
    m_notifier.publish();
}

void CommissionDialogModel::tell(const QString& text)
{
    if (m_page && m_page->active())
        m_page->snack(text);
}

void CommissionDialogModel::submitWithdraw()
{
    detach(runWithdraw());
}

void CommissionDialogModel::submitTransfer()
{
    detach(runTransfer());
}

QCoro::Task<> CommissionDialogModel::runWithdraw()
{
    if (m_submitting || !m_page)
        co_return;
    const QString account = m_account.trimmed();
    if (account.isEmpty()) {
        tell(appLocalizations().pleaseInputCollectionAccount());
        co_return;
    }
    const AppLocalizations& l = appLocalizations();
    // The typed amount plays no part in a withdrawal: the trimmed account and the chosen method
    // are all that is sent.
    auto submitting = submit(m_page->api().submitWithdraw(account, m_selected), l.withdrawSubmit(), l.withdrawFailed());
    co_await submitting;
}

QCoro::Task<> CommissionDialogModel::runTransfer()
{
    if (m_submitting || !m_page)
        co_return;
    // A refusal comes back as a message key, which messageByKey turns into the shown text; nothing
    // is sent then.
    const profile::TransferCheck check = profile::checkTransfer(m_amount, m_page->commissionCents());
    if (!check.cents) {
        tell(AppLocalizations::messageByKey(check.refusal));
        co_return;
    }
    const AppLocalizations& l = appLocalizations();
    auto submitting = submit(m_page->api().transferCommission(*check.cents), l.transferSuccess(), l.transferFailed());
    co_await submitting;
}

QCoro::Task<> CommissionDialogModel::submit(
    QCoro::Task<bool>&& started, const QString& successArgument, const QString& failureArgument)
{
    // The parameters are references to the caller's temporaries, which die at the end of the
    // calling statement. A QCoro task runs at once up to its first suspension, so moving and
    // copying them here, before the co_await, keeps them in the coroutine's frame.
    QCoro::Task<bool> request = std::move(started);
    const QString success = successArgument;
    const QString failure = failureArgument;
    // Dialog and page can each disappear during the request, so each is watched on its own and
    // tested after the co_await.
    QPointer<CommissionDialogModel> self(this);
    QPointer<ProfileViewModel> page = m_page;
    setSubmitting(true);
    try {
        const bool accepted = co_await request;
        // m_submitting stays true after a success, which blocks a second submission while the
        // dialog closes.
        if (accepted) {
            if (self)
                emit closeRequested();
            if (page && page->active()) {
                page->snack(success);
                page->fetchData();
            }
        } else if (self) {
            setSubmitting(false);
            tell(failure);
        }
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        if (self) {
            setSubmitting(false);
            tell(failure + u": "_s + text);
        }
    }
}

} // namespace orv
