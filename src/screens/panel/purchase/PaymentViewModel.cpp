/*
 * Keeps the state of one order's payment page and turns it into the texts and flags that QML binds
 * to. start() launches two fetches side by side, and their callbacks store the order detail and
 * the method list, then publish. The amount to pay starts from the detail's total once that has
 * arrived and from finalPrice until then, with the fee of the selected method worked in.
 * classBegin() has to fill m_context before a fetch runs, because the service accessors read from
 * it.
 */
#include "screens/panel/purchase/PaymentViewModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "screens/panel/purchase/PurchaseRules.h"
#include "services/ApiService.h"
#include "services/PanelState.h"
#include "services/ScreenSupport.h"
#include "widgets/EngineContext.h"
#include "widgets/SnackBarMessenger.h"

using namespace Qt::StringLiterals;

namespace orv {

using namespace purchase;

PaymentViewModel::PaymentViewModel(QObject* parent)
    : QObject(parent)
    , m_methodRows(new KeyedListModel(u"id"_s, {"id", "name", "icon", "hasFee", "feeLine"}, this))
{
    // Method rows hold text built when they were assigned, so a locale change has to rebuild them.
    // The other texts are computed in their getters and only need the publish.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this, [this] {
        m_methodRows->assign(methodRows());
        m_notifier.publish();
    });
    m_notifier.watch(this);
}

void PaymentViewModel::snack(const QString& text, int ms)
{
    SnackBarMessenger::instance()->show(text, SnackBarMessenger::Plain, Millis(ms));
}

PaymentViewModel::~PaymentViewModel()
{
    // QML may destroy the object without calling dispose(). When it did call it, this is the
    // second dispose() on m_life.
    m_life.dispose();
}

void PaymentViewModel::classBegin()
{
    // QML calls this after construction and before it sets the properties, so the accessors below
    // can be used from then on.
    m_context = engine::contextOf<PageContext>(*this);
}

ApiService& PaymentViewModel::api() const
{
    return engine::required(m_context.api, *this, "panel client");
}

PagePorts& PaymentViewModel::ports() const
{
    return engine::required(m_context.ports, *this, "page ports");
}

TimerSource& PaymentViewModel::timers() const
{
    return engine::required(m_context.timers, *this, "timer source");
}

DialogPresenter& PaymentViewModel::dialogs() const
{
    return engine::required(m_context.dialogs, *this, "dialogs");
}

PaymentSuccessNotifier& PaymentViewModel::paymentSuccess() const
{
    return engine::required(m_context.paymentSuccess, *this, "payment notifier");
}

void PaymentViewModel::setTradeNo(const QString& value)
{
    if (m_tradeNo != value) {
        m_tradeNo = value;
        m_notifier.publish();
    }
}

void PaymentViewModel::setCouponCode(const QString& value)
{
    // An empty string is stored as no coupon, and couponCode() maps that back to an empty string
    // for QML.
    m_couponCode = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    m_notifier.publish();
}

void PaymentViewModel::setOriginalPrice(qint64 value)
{
    m_originalPrice = value;
    m_notifier.publish();
}

void PaymentViewModel::setFinalPrice(qint64 value)
{
    m_finalPrice = value;
    m_notifier.publish();
}

void PaymentViewModel::start()
{
    if (m_life.start())
        detach(loadInitialData());
}

void PaymentViewModel::dispose()
{
    m_life.dispose();
    // Each fetch has its own guard, so both have to be cancelled.
    m_detailFetch.cancel();
    m_methodsFetch.cancel();
}

QCoro::Task<> PaymentViewModel::loadInitialData()
{
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first co_await. Awaiting the detail first does not hold back the methods.
    auto detail = fetchOrderDetail();
    auto methods = fetchPaymentMethods();
    co_await detail;
    co_await methods;
}

QCoro::Task<> PaymentViewModel::fetchOrderDetail()
{
    if (!m_life.active())
        co_return;
    QCoro::Task<> fetchingDetail = m_detailFetch.run(
        api().fetchOrderDetail(m_tradeNo),
        [this](OrderDetail detail) {
            m_orderDetail = std::move(detail);
            m_notifier.publish();
        },
        [this](const std::exception_ptr& error) {
            m_life.setError(appLocalizations().failedGetOrderInfo() + u": "_s + cleanFailure(error));
        });
    co_await fetchingDetail;
}

QCoro::Task<> PaymentViewModel::fetchPaymentMethods()
{
    if (!m_life.active())
        co_return;
    QCoro::Task<> fetchingMethods = m_methodsFetch.run(
        api().fetchPaymentMethods(),
        [this](QList<PaymentMethod> methods) {
            // The fees may have changed with the list.
            m_payAmountCache.clear();
            // An empty reply keeps the earlier methods and rows. On a first load m_methods
            // therefore stays empty, and payLabel() shows the no-method text.
            const bool none = methods.isEmpty();
            if (!none) {
                m_methods = std::move(methods);
                m_methodRows->assign(methodRows());
            }
            // Loading ends with the method list, not with the detail, whose success callback
            // leaves the loading state alone.
            m_life.setLoading(false);
            m_notifier.publish();
            if (none)
                snack(appLocalizations().noPaymentMethod(), 2000);
        },
        [this](const std::exception_ptr& error) {
            m_life.finishLoading(appLocalizations().failedGetPaymentMethod() + u": "_s + cleanFailure(error));
        });
    co_await fetchingMethods;
}

void PaymentViewModel::retry()
{
    m_life.beginLoading();
    detach(fetchOrderDetail());
    detach(fetchPaymentMethods());
}

void PaymentViewModel::selectMethod(qint64 id)
{
    for (const auto& method : m_methods) {
        if (method.id == id) {
            // The selection is a copy, so it stays valid when a later fetch replaces m_methods. An
            // id that is not in the list changes nothing.
            m_selected = method;
            m_notifier.publish();
            // Without the detail, getFinalPayAmount() works from m_finalPrice, so choosing a
            // method gives a missing detail another try.
            if (!m_orderDetail)
                detach(fetchOrderDetail());
            return;
        }
    }
}

QList<QVariantMap> PaymentViewModel::methodRows() const
{
    QList<QVariantMap> out;
    for (const auto& m : m_methods) {
        // A fee counts as present when either part has a value, even zero: no percentage and a
        // fixed fee of 0 still gives hasFee true.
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
    // The key joins base and method id: base 1000 with method 3 gives "1000_3", and without a
    // selection "1000_0". Having the base in the key keeps an amount computed from m_finalPrice
    // from being reused once the detail brings another total. The fees are not part of it.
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
    // A missing, zero or negative amount gives an empty text. Passing this test also proves the
    // optional holds a value, so it can be dereferenced below. The three getters that follow use
    // the same rule.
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
    // Differing prices are enough on their own, even before the detail is there. With equal
    // prices, one of the four adjustments must be present in the detail.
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
    // A status without its own case, such as 1, gets the empty tone.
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
    // The label depends on the list, not on the selection: with methods but none chosen yet, it
    // shows the base amount without a fee.
    if (m_methods.isEmpty())
        return l.noPaymentMethod();
    return l.immediatelyPay() + u" "_s + formatAbsPrice(getFinalPayAmount());
}

void PaymentViewModel::setFlags(bool loading, bool submitting)
{
    // Written before setLoading(), so the flag is already current if m_life publishes from there.
    m_isSubmitting = submitting;
    m_life.setLoading(loading);
    m_notifier.publish();
}

} // namespace orv
