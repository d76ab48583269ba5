// The payment page's submission and its three outcomes: paid at once, a QR code to scan, or an
// external payment page; then the status check and the cancelling of the order.
#include "screens/panel/purchase/PaymentViewModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "model/TimerSource.h"
#include "screens/panel/purchase/PaymentDialogModel.h"
#include "screens/panel/purchase/PurchaseRules.h"
#include "services/ApiService.h"
#include "services/PanelState.h"
#include "services/ScreenSupport.h"
#include "widgets/Dialogs.h"
#include "widgets/LinkOpener.h"
#include "widgets/PendingResult.h"
#include "widgets/SnackBarMessenger.h"

#include <nlohmann/json.hpp>

#include <QUrl>

using namespace Qt::StringLiterals;

namespace orv {

using namespace purchase;

namespace {

QString toQ(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The checkout reply's payment type: an integer, a text holding one, else 1.
qint64 paymentType(const Json& reply)
{
    const auto it = reply.find("type");
    if (it == reply.end())
        return 1;
    if (it->is_number_integer())
        return it->get<qint64>();
    const QString text = it->is_string() ? toQ(it->get<std::string>()) : toQ(it->dump());
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 1;
}

QString paymentData(const Json& reply)
{
    const auto it = reply.find("data");
    if (it == reply.end() || it->is_null())
        return {};
    return it->is_string() ? toQ(it->get<std::string>()) : toQ(it->dump());
}

bool isDirectSuccess(const QString& data)
{
    return data == u"true"_s || data == u"1"_s || data == u"success"_s;
}

} // namespace

void PaymentViewModel::pay()
{
    detach(submitPayment());
}

QCoro::Task<std::optional<bool>> PaymentViewModel::showChangePlanConfirmDialog()
{
    const AppLocalizations& l = appLocalizations();
    const bool deducted = m_orderDetail && m_orderDetail->surplus_amount.value_or(0) > 0;
    PendingResult* dialog = dialogs().showMessage(l.changePlanConfirmTitle(),
        deducted ? l.changePlanConfirm() : l.changePlanConfirmDesc(), l.confirmChangePlan());
    auto answering = awaitResult(dialog);
    const std::optional<QVariant> answer = co_await answering;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<> PaymentViewModel::submitPayment()
{
    if (m_isSubmitting || m_life.isLoading() || m_waitingForDetail)
        co_return;
    if (!m_selected) {
        snack(appLocalizations().selectPaymentMethod());
        co_return;
    }
    QPointer<PaymentViewModel> self(this);
    // A change of plan is always confirmed: without the detail yet, it is awaited first, with
    // the page busy meanwhile. A fetch that a newer one superseded delivers nothing, so the wait
    // goes on until a detail has arrived or a fetch has failed (its error view says why).
    if (!m_orderDetail) {
        m_waitingForDetail = true;
        m_life.setLoading(true);
        while (!m_orderDetail && !m_life.hasError() && m_life.active()) {
            auto fetchingDetail = fetchOrderDetail();
            co_await fetchingDetail;
            if (!self)
                co_return;
        }
        m_waitingForDetail = false;
        m_life.setLoading(false);
        if (!m_orderDetail || !m_life.active())
            co_return;
    }
    if (m_orderDetail->type == 3) {
        m_waitingForDetail = true;
        auto asking = showChangePlanConfirmDialog();
        const std::optional<bool> confirmed = co_await asking;
        if (!self)
            co_return;
        m_waitingForDetail = false;
        if (confirmed != true || !m_life.active())
            co_return;
    }
    setFlags(true, true);
    PaymentSuccessNotifier* notifier = &paymentSuccess();
    const QString tradeNo = m_tradeNo;
    const qint64 method = m_selected->id;
    std::optional<Json> reply;
    std::exception_ptr failure;
    try {
        auto submit = api().submitPayment(tradeNo, method);
        reply = co_await submit;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_life.active()) {
        // Paid after the page was left: the subscription is still to be reloaded.
        if (reply && isDirectSuccess(paymentData(*reply)))
            notifier->notifyPaymentSuccess();
        co_return;
    }
    try {
        if (failure)
            std::rethrow_exception(failure);
        const qint64 type = paymentType(*reply);
        const QString data = paymentData(*reply);
        if (isDirectSuccess(data)) {
            // Paid: the page stays busy until it leaves for home, so a second press in the
            // meantime sends nothing (the panel would refuse the paid order).
            handleDirectPaymentSuccess();
            co_return;
        }
        setFlags(false, false);
        if (type == 0) {
            handleQrCodePayment(data);
            co_return;
        }
        failure = nullptr;
        auto external = handleExternalPayment(data);
        co_await external;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && m_life.active()) {
        setFlags(false, false);
        snack(appLocalizations().paymentFailed() + u": "_s + cleanFailure(failure));
    }
}

void PaymentViewModel::handleDirectPaymentSuccess()
{
    if (!m_life.active())
        return;
    const AppLocalizations& l = appLocalizations();
    snack(l.paymentSuccess());
    paymentSuccess().notifyPaymentSuccess();
    const QString buySuccess = l.buySuccess();
    // The ports and timers outlive the page, which is gone before the message.
    auto later = [](const QPointer<PaymentViewModel>& selfArgument, PagePorts& ports, TimerSource& timers,
                     const QString& textArgument) -> QCoro::Task<> {
        const QPointer<PaymentViewModel> self = selfArgument;
        const QString text = textArgument;
        auto pausing = panel::waitFor(timers, Millis(1000));
        co_await pausing;
        if (!self || !self->m_life.active())
            co_return;
        ports.replaceNamed(u"/home"_s);
        // The page is gone now; the home screen gets the message.
        auto settling = panel::waitFor(timers, Millis(500));
        co_await settling;
        ports.showSnackBar(text, Millis(4000), SnackTone::success);
    };
    detach(later(QPointer<PaymentViewModel>(this), ports(), timers(), buySuccess));
}

void PaymentViewModel::handleQrCodePayment(const QString& data)
{
    if (!m_life.active())
        return;
    snack(u"正在加载二维码支付..."_s);
    emit dialogRequested(new PaymentDialogModel(this, true, data, m_tradeNo));
}

QCoro::Task<> PaymentViewModel::handleExternalPayment(const QString& address)
{
    if (!m_life.active())
        co_return;
    const AppLocalizations& l = appLocalizations();
    snack(l.redirectingToPayment());
    // Only a web address is handed to the browser; anything else (an empty or malformed one
    // included) is an address that cannot be opened, refused without asking the browser.
    const bool opened = QUrl(address, QUrl::StrictMode).isValid() && LinkOpener::canOpen(address)
                        && LinkOpener::instance()->open(address);
    if (!m_life.active())
        co_return;
    if (!opened) {
        snack(l.openPaymentPageFailed() + u" "_s + address);
        co_return;
    }
    emit dialogRequested(new PaymentDialogModel(this, false, QString(), m_tradeNo));
}

QCoro::Task<qint64> PaymentViewModel::checkOrderStatus(const QString& tradeNo)
{
    if (m_isSubmitting)
        co_return -1;
    QPointer<PaymentViewModel> self(this);
    m_life.setLoading(true);
    std::optional<qint64> status;
    std::exception_ptr failure;
    try {
        auto check = api().checkOrderStatus(tradeNo);
        status = co_await check;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_life.active())
        co_return -1;
    m_life.setLoading(false);
    if (status)
        co_return *status;
    snack(appLocalizations().checkOrderStatusFailed() + u": "_s + cleanFailure(failure));
    co_return -1;
}

void PaymentViewModel::onPaid()
{
    paymentSuccess().notifyPaymentSuccess();
    if (m_life.active())
        ports().replaceNamed(u"/home"_s);
}

QCoro::Task<> PaymentViewModel::cancelOrder()
{
    QPointer<PaymentViewModel> self(this);
    m_life.setLoading(true);
    std::optional<bool> cancelled;
    std::exception_ptr failure;
    try {
        auto cancel = api().cancelOrder(m_tradeNo);
        cancelled = co_await cancel;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_life.active())
        co_return;
    m_life.setLoading(false);
    const AppLocalizations& l = appLocalizations();
    if (!cancelled) {
        snack(l.cancelOrderFailed() + u": "_s + cleanFailure(failure));
        co_return;
    }
    if (!*cancelled) {
        snack(l.orderCancelFailed());
        co_return;
    }
    snack(l.orderCanceled());
    detach(fetchOrderDetail());
    auto waiting = panel::waitFor(timers(), Millis(500));
    co_await waiting;
    if (self && m_life.active())
        emit closeRequested(false);
}

} // namespace orv
