#include "screens/panel/purchase/PaymentViewModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "model/TimerSource.h"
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

void snack(const QString& text, SnackBarMessenger::Tone tone = SnackBarMessenger::Plain, int ms = 4000)
{
    SnackBarMessenger::instance()->show(text, tone, Millis(ms));
}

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

void goHome()
{
    if (PagePorts* ports = PagePorts::current())
        ports->replaceNamed(u"/home"_s);
}

} // namespace

// --- the confirmation dialogs -------------------------------------------------------------------

PaymentDialogModel::PaymentDialogModel(PaymentViewModel* page, bool isQrCode, QString qrData, QString tradeNo)
    : QObject(page), m_page(page), m_isQrCode(isQrCode), m_qrData(std::move(qrData)), m_tradeNo(std::move(tradeNo))
{
}

void PaymentDialogModel::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit closeRequested();
}

void PaymentDialogModel::iHavePaid()
{
    if (m_isChecking)
        return;
    panel::detach(checkStatus());
}

void PaymentDialogModel::thinkAgain()
{
    if (m_isChecking)
        return;
    close();
    if (m_page)
        panel::detach(m_page->cancelOrder());
}

QCoro::Task<> PaymentDialogModel::checkStatus()
{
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
        close();
        if (m_page)
            m_page->onPaid();
        break;
    case 0:
        snack(l.orderPaidWaiting());
        break;
    case 2:
        snack(l.orderCanceled());
        close();
        break;
    case 4:
        snack(l.orderDeduction());
        break;
    default:
        snack(l.orderStatusUpdated());
        break;
    }
}

// --- the page --------------------------------------------------------------------------------

PaymentViewModel::PaymentViewModel(QObject* parent) : QObject(parent)
{
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &PaymentViewModel::changed);
}

PaymentViewModel::~PaymentViewModel()
{
    m_active = false;
}

ApiService& PaymentViewModel::api() const
{
    return m_deps.api ? *m_deps.api : apiService();
}

PaymentSuccessNotifier& PaymentViewModel::paymentSuccess() const
{
    return m_deps.paymentSuccess ? *m_deps.paymentSuccess : paymentSuccessNotifierProvider();
}

void PaymentViewModel::setTradeNo(const QString& value)
{
    if (m_tradeNo != value) {
        m_tradeNo = value;
        emit changed();
    }
}

void PaymentViewModel::setCouponCode(const QString& value)
{
    m_couponCode = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    emit changed();
}

void PaymentViewModel::setOriginalPrice(qint64 value)
{
    m_originalPrice = value;
    emit changed();
}

void PaymentViewModel::setFinalPrice(qint64 value)
{
    m_finalPrice = value;
    emit changed();
}

void PaymentViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    panel::detach(loadInitialData());
}

void PaymentViewModel::dispose()
{
    m_active = false;
    m_detailFetch.cancel();
    m_methodsFetch.cancel();
}

QCoro::Task<> PaymentViewModel::loadInitialData()
{
    auto detail = fetchOrderDetail();
    auto methods = fetchPaymentMethods();
    co_await detail;
    co_await methods;
}

QCoro::Task<> PaymentViewModel::fetchOrderDetail()
{
    if (!m_active)
        co_return;
    co_await m_detailFetch.run(
        api().fetchOrderDetail(m_tradeNo),
        [this](OrderDetail detail) {
            m_orderDetail = std::move(detail);
            emit changed();
        },
        [this](const std::exception_ptr& error) {
            m_errorMessage = appLocalizations().failedGetOrderInfo() + u": "_s + cleanFailure(error);
            emit changed();
        });
}

QCoro::Task<> PaymentViewModel::fetchPaymentMethods()
{
    if (!m_active)
        co_return;
    co_await m_methodsFetch.run(
        api().fetchPaymentMethods(),
        [this](QList<PaymentMethod> methods) {
            // The fees may have changed with the list.
            m_payAmountCache.clear();
            m_isLoading = false;
            if (methods.isEmpty()) {
                emit changed();
                snack(appLocalizations().noPaymentMethod(), SnackBarMessenger::Plain, 2000);
                return;
            }
            m_methods = std::move(methods);
            emit changed();
        },
        [this](const std::exception_ptr& error) {
            m_errorMessage = appLocalizations().failedGetPaymentMethod() + u": "_s + cleanFailure(error);
            m_isLoading = false;
            emit changed();
        });
}

void PaymentViewModel::retry()
{
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    panel::detach(fetchOrderDetail());
    panel::detach(fetchPaymentMethods());
}

void PaymentViewModel::selectMethod(qint64 id)
{
    for (const auto& method : m_methods) {
        if (method.id == id) {
            m_selected = method;
            emit changed();
            if (!m_orderDetail)
                panel::detach(fetchOrderDetail());
            return;
        }
    }
}

QVariantList PaymentViewModel::methods() const
{
    QVariantList out;
    for (const auto& m : m_methods) {
        const bool hasFee = m.handling_fee_percent.has_value() || m.handling_fee_fixed.has_value();
        out.append(QVariantMap{{u"id"_s, m.id},
                               {u"name"_s, m.name},
                               {u"icon"_s, m.icon.value_or(QString())},
                               {u"hasFee"_s, hasFee},
                               {u"feeLine"_s, hasFee ? handlingFeeText(m.handling_fee_percent, m.handling_fee_fixed)
                                                     : QString()}});
    }
    return out;
}

qint64 PaymentViewModel::getFinalPayAmount() const
{
    const qint64 base = m_orderDetail ? m_orderDetail->total_amount : m_finalPrice;
    const QString key = QString::number(base) + u"_"_s + QString::number(m_selected ? m_selected->id : 0);
    const auto hit = m_payAmountCache.constFind(key);
    if (hit != m_payAmountCache.cend())
        return *hit;
    const qint64 amount = m_selected ? payAmount(base, m_selected->handling_fee_percent, m_selected->handling_fee_fixed)
                                     : base;
    m_payAmountCache.insert(key, amount);
    return amount;
}

QString PaymentViewModel::originalPriceText() const
{
    return formatAbsPrice(m_originalPrice);
}

QString PaymentViewModel::surplusText() const
{
    if (!m_orderDetail || m_orderDetail->surplus_amount.value_or(0) <= 0)
        return {};
    return u"-"_s + formatAbsPrice(*m_orderDetail->surplus_amount);
}

QString PaymentViewModel::discountText() const
{
    if (!m_orderDetail || m_orderDetail->discount_amount.value_or(0) <= 0)
        return {};
    return u"-"_s + formatAbsPrice(*m_orderDetail->discount_amount);
}

QString PaymentViewModel::balanceText() const
{
    if (!m_orderDetail || m_orderDetail->balance_amount.value_or(0) <= 0)
        return {};
    return u"-"_s + formatAbsPrice(*m_orderDetail->balance_amount);
}

QString PaymentViewModel::handlingText() const
{
    if (!m_orderDetail || m_orderDetail->handling_amount.value_or(0) <= 0)
        return {};
    return u"+"_s + formatAbsPrice(*m_orderDetail->handling_amount);
}

bool PaymentViewModel::showAmountToPay() const
{
    if (m_originalPrice != m_finalPrice)
        return true;
    return m_orderDetail
           && (m_orderDetail->surplus_amount || m_orderDetail->discount_amount || m_orderDetail->balance_amount
               || m_orderDetail->handling_amount);
}

QString PaymentViewModel::amountToPayText() const
{
    return formatAbsPrice(getFinalPayAmount());
}

QString PaymentViewModel::statusText() const
{
    return m_orderDetail ? orderStatusText(m_orderDetail->status) : QString();
}

QString PaymentViewModel::statusTone() const
{
    if (!m_orderDetail)
        return {};
    switch (m_orderDetail->status) {
    case 0:
        return u"primary"_s;
    case 2:
        return u"red"_s;
    case 3:
        return u"green"_s;
    default:
        return {};
    }
}

QString PaymentViewModel::payLabel() const
{
    const AppLocalizations& l = appLocalizations();
    if (m_methods.isEmpty())
        return l.noPaymentMethod();
    return l.immediatelyPay() + u" "_s + formatAbsPrice(getFinalPayAmount());
}

void PaymentViewModel::setFlags(bool loading, bool submitting)
{
    m_isLoading = loading;
    m_isSubmitting = submitting;
    emit changed();
}

// --- submission ------------------------------------------------------------------------------

void PaymentViewModel::pay()
{
    panel::detach(submitPayment());
}

QCoro::Task<std::optional<bool>> PaymentViewModel::showChangePlanConfirmDialog()
{
    const AppLocalizations& l = appLocalizations();
    const bool deducted = m_orderDetail && m_orderDetail->surplus_amount.value_or(0) > 0;
    PendingResult* dialog = Dialogs::instance()->showMessage(
        l.changePlanConfirmTitle(), deducted ? l.changePlanConfirm() : l.changePlanConfirmDesc(), l.confirmChangePlan());
    const std::optional<QVariant> answer = co_await awaitResult(dialog);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<> PaymentViewModel::submitPayment()
{
    if (m_isSubmitting || m_isLoading || m_waitingForDetail)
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
        m_isLoading = true;
        emit changed();
        while (!m_orderDetail && !m_errorMessage && m_active) {
            co_await fetchOrderDetail();
            if (!self)
                co_return;
        }
        m_waitingForDetail = false;
        m_isLoading = false;
        emit changed();
        if (!m_orderDetail || !m_active)
            co_return;
    }
    if (m_orderDetail->type == 3) {
        m_waitingForDetail = true;
        auto asking = showChangePlanConfirmDialog();
        const std::optional<bool> confirmed = co_await asking;
        if (!self)
            co_return;
        m_waitingForDetail = false;
        if (confirmed != true || !m_active)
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
    if (!self || !m_active) {
        // Paid after the page was left: the subscription is still to be reloaded.
        if (reply && isDirectSuccess(paymentData(*reply)))
            notifier->notifyPaymentSuccess();
        co_return;
    }
    setFlags(false, false);
    try {
        if (failure)
            std::rethrow_exception(failure);
        const qint64 type = paymentType(*reply);
        const QString data = paymentData(*reply);
        if (isDirectSuccess(data)) {
            handleDirectPaymentSuccess();
            co_return;
        }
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
    if (failure && self && m_active) {
        setFlags(false, false);
        snack(appLocalizations().paymentFailed() + u": "_s + cleanFailure(failure));
    }
}

void PaymentViewModel::handleDirectPaymentSuccess()
{
    if (!m_active)
        return;
    const AppLocalizations& l = appLocalizations();
    snack(l.paymentSuccess());
    paymentSuccess().notifyPaymentSuccess();
    const QString buySuccess = l.buySuccess();
    auto later = [](QPointer<PaymentViewModel> self, QString text) -> QCoro::Task<> {
        co_await panel::waitFor(TimerSource::current(), Millis(1000));
        if (!self || !self->m_active)
            co_return;
        goHome();
        // The page is gone now; the home screen gets the message.
        co_await panel::waitFor(TimerSource::current(), Millis(500));
        if (PagePorts* ports = PagePorts::current())
            ports->showSnackBar(text, Millis(4000), SnackTone::success);
    };
    panel::detach(later(QPointer<PaymentViewModel>(this), buySuccess));
}

void PaymentViewModel::handleQrCodePayment(const QString& data)
{
    if (!m_active)
        return;
    snack(u"正在加载二维码支付..."_s);
    emit dialogRequested(new PaymentDialogModel(this, true, data, m_tradeNo));
}

QCoro::Task<> PaymentViewModel::handleExternalPayment(QString address)
{
    if (!m_active)
        co_return;
    const AppLocalizations& l = appLocalizations();
    snack(l.redirectingToPayment());
    // Only a web address is handed to the browser; anything else (an empty or malformed one
    // included) is an address that cannot be opened, refused without asking the browser.
    const bool opened = QUrl(address, QUrl::StrictMode).isValid() && LinkOpener::canOpen(address)
                        && LinkOpener::instance()->open(address);
    if (!m_active)
        co_return;
    if (!opened) {
        snack(l.openPaymentPageFailed() + u" "_s + address);
        co_return;
    }
    emit dialogRequested(new PaymentDialogModel(this, false, QString(), m_tradeNo));
}

QCoro::Task<qint64> PaymentViewModel::checkOrderStatus(QString tradeNo)
{
    if (m_isSubmitting)
        co_return -1;
    QPointer<PaymentViewModel> self(this);
    m_isLoading = true;
    emit changed();
    std::optional<qint64> status;
    std::exception_ptr failure;
    try {
        auto check = api().checkOrderStatus(tradeNo);
        status = co_await check;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_active)
        co_return -1;
    m_isLoading = false;
    emit changed();
    if (status)
        co_return *status;
    snack(appLocalizations().checkOrderStatusFailed() + u": "_s + cleanFailure(failure));
    co_return -1;
}

void PaymentViewModel::onPaid()
{
    paymentSuccess().notifyPaymentSuccess();
    if (m_active)
        goHome();
}

QCoro::Task<> PaymentViewModel::cancelOrder()
{
    QPointer<PaymentViewModel> self(this);
    m_isLoading = true;
    emit changed();
    std::optional<bool> cancelled;
    std::exception_ptr failure;
    try {
        auto cancel = api().cancelOrder(m_tradeNo);
        cancelled = co_await cancel;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_active)
        co_return;
    m_isLoading = false;
    emit changed();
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
    panel::detach(fetchOrderDetail());
    co_await panel::waitFor(TimerSource::current(), Millis(500));
    if (self && m_active)
        emit closeRequested(false);
}

} // namespace orv
