/*
 * Runs one payment confirmation dialog: it asks the page for the order's status and turns the
 * answer into a message, a close or the page's paid handling. m_isChecking blocks both actions
 * during a check, and m_open drops an answer that arrives after the dialog has closed.
 */
#include "screens/panel/purchase/PaymentDialogModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/purchase/PaymentViewModel.h"
#include "services/ScreenSupport.h"

namespace orv {

PaymentDialogModel::PaymentDialogModel(PaymentViewModel* page, bool isQrCode, QString qrData, QString tradeNo)
    : QObject(page), m_page(page), m_isQrCode(isQrCode), m_qrData(std::move(qrData)), m_tradeNo(std::move(tradeNo))
{
}

void PaymentDialogModel::close()
{
    if (!m_open)
        return;
    // Cleared before the signal, so a dialogClosed() or close() that follows does not request
    // closing again.
    m_open = false;
    emit closeRequested();
}

void PaymentDialogModel::iHavePaid()
{
    if (m_isChecking)
        return;
    detach(checkStatus());
}

void PaymentDialogModel::thinkAgain()
{
    if (m_isChecking)
        return;
    close();
    if (m_page)
        detach(m_page->cancelOrder());
}

QCoro::Task<> PaymentDialogModel::checkStatus()
{
    // The page owns this object as its QObject parent and may delete it during the wait.
    QPointer<PaymentDialogModel> self(this);
    m_isChecking = true;
    emit checkingChanged();
    qint64 status = -1;
    if (m_page) {
        auto check = m_page->checkOrderStatus(m_tradeNo);
        status = co_await check;
    }
    if (!self || !m_open)
        co_return;
    m_isChecking = false;
    emit checkingChanged();
    const AppLocalizations& l = appLocalizations();
    switch (status) {
    case 1:
    case 3:
        // Closes first, since onPaid() may replace the page.
        close();
        if (m_page)
            m_page->onPaid();
        break;
    case 0:
        PaymentViewModel::snack(l.orderPaidWaiting());
        break;
    case 2:
        PaymentViewModel::snack(l.orderCanceled());
        close();
        break;
    case 4:
        PaymentViewModel::snack(l.orderDeduction());
        break;
    default:
        PaymentViewModel::snack(l.orderStatusUpdated());
        break;
    }
}

} // namespace orv
