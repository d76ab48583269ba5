/*
 * Loads the account's orders, turns them into display rows for a keyed list, and cancels an order
 * or prepares its payment by trade number. A fetch stores the reply in m_orders, from which the
 * rows are rebuilt when the data or the language changes. A successful cancel and the closing of
 * the payment page both end in a new fetch, so a status is not edited locally.
 */
#include "screens/panel/purchase/OrdersViewModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "screens/panel/purchase/PurchaseRules.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"
#include "widgets/Clipboard.h"
#include "widgets/SnackBarMessenger.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace orv {

using namespace purchase;

namespace {
const QString kDateTime = u"yyyy-MM-dd HH:mm:ss"_s;
}

OrdersViewModel::OrdersViewModel(QObject* parent)
    : PanelPage(parent, Opens::loading)
    , m_rows(new KeyedListModel(u"tradeNo"_s,
                                {"tradeNo", "planName", "statusText", "statusTone", "periodText", "amountText",
                                 "createdText", "paidText", "waiting"},
                                this))
{
    // The status and period texts follow the language.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &OrdersViewModel::show);
}

void OrdersViewModel::fetchOrders()
{
    detach(fetchOrdersTask());
}

QCoro::Task<> OrdersViewModel::fetchOrdersTask()
{
    if (!active())
        co_return;
    beginLoading();
    QCoro::Task<> fetching = m_fetch.run(
        api().fetchOrders(),
        [this](const OrderResponse& reply) {
            // An equal reply leaves the rows untouched; loading ends either way.
            if (m_orders != reply.data) {
                m_orders = reply.data;
                show();
            }
            finishLoading();
        },
        [this](const std::exception_ptr& error) {
            finishLoading(appLocalizations().failedGetOrderInfo() + u": "_s + cleanFailure(error));
        });
    co_await fetching;
}

// Status 0, which rows() also marks as waiting, gives amber; 2 and 4 share one tone, and a number
// outside 0 to 4, such as 5, gives error.
QString OrdersViewModel::statusTone(qint64 status)
{
    switch (status) {
    case 0:
        return u"amber"_s;
    case 1:
        return u"primary"_s;
    case 2:
    case 4:
        return u"onSurfaceVariant"_s;
    case 3:
        return u"green"_s;
    default:
        return u"error"_s;
    }
}

QList<QVariantMap> OrdersViewModel::rows() const
{
    QList<QVariantMap> rows;
    for (const Order& o : m_orders) {
        rows.append(QVariantMap{
            {u"tradeNo"_s, o.trade_no},
            {u"planName"_s, o.plan.name},
            {u"statusText"_s, orderStatusText(o.status)},
            {u"statusTone"_s, statusTone(o.status)},
            {u"periodText"_s, orderPeriodText(o.period)},
            {u"amountText"_s, formatPrice(o.total_amount)},
            {u"createdText"_s, localTime(o.created_at, kDateTime)},
            {u"paidText"_s, o.paid_at ? localTime(*o.paid_at, kDateTime) : QString()},
            {u"waiting"_s, o.status == 0},
        });
    }
    return rows;
}

QStringList OrdersViewModel::cancellingTradeNos() const
{
    // A QSet has no defined order, so sorting keeps the published list the same for the same
    // contents.
    QStringList out(m_cancelling.cbegin(), m_cancelling.cend());
    out.sort();
    return out;
}

void OrdersViewModel::cancelOrder(const QString& tradeNo)
{
    detach(cancelOrderTask(tradeNo));
}

QCoro::Task<> OrdersViewModel::cancelOrderTask(const QString& tradeNoArgument)
{
    // The reference may dangle once the coroutine suspends, so the text is copied before the first
    // wait.
    const QString tradeNo = tradeNoArgument;
    // A repeated press for an order already being cancelled sends nothing, while other orders can
    // be cancelled at the same time.
    if (m_cancelling.contains(tradeNo))
        co_return;
    QPointer<OrdersViewModel> self(this);
    m_cancelling.insert(tradeNo);
    emit cancellingTradeNosChanged();
    std::optional<bool> cancelled;
    std::exception_ptr failure;
    try {
        auto cancel = api().cancelOrder(tradeNo);
        cancelled = co_await cancel;
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have been destroyed or left during the wait; self is tested first because
    // active() reads a member.
    if (!self || !active())
        co_return;
    m_cancelling.remove(tradeNo);
    emit cancellingTradeNosChanged();
    const AppLocalizations& l = appLocalizations();
    SnackBarMessenger& messenger = *SnackBarMessenger::instance();
    // No value means the request threw and the message carries its reason; false means the reply
    // declined without one.
    if (!cancelled) {
        messenger.show(l.orderCancelFailed() + u": "_s + cleanFailure(failure));
    } else if (*cancelled) {
        messenger.show(l.orderCancelSuccess());
        fetchOrders();
    } else {
        messenger.show(l.orderCancelFailed());
    }
}

void OrdersViewModel::copyTradeNo(const QString& tradeNo)
{
    Clipboard::instance()->copy(tradeNo);
    SnackBarMessenger::instance()->show(appLocalizations().copyTradeNo(), SnackBarMessenger::Plain, Millis(1000));
}

// Searches the last fetched orders and passes prices as raw numbers, not as formatted text; an
// unknown trade number gives an empty map.
QVariantMap OrdersViewModel::paymentArguments(const QString& tradeNo) const
{
    for (const Order& o : m_orders)
        if (o.trade_no == tradeNo)
            return {{u"tradeNo"_s, o.trade_no},
                    {u"originalPrice"_s, orderOriginalPrice(o)},
                    {u"finalPrice"_s, o.total_amount}};
    return {};
}

void OrdersViewModel::paymentClosed(const QVariant& result)
{
    if (!active())
        return;
    // Whatever the payment page ended with, the order may have changed.
    fetchOrders();
    // The type is checked first because QVariant would also convert a text such as "true" or a
    // nonzero number to true.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        SnackBarMessenger::instance()->show(appLocalizations().paySuccess(), SnackBarMessenger::Success);
}

} // namespace orv
