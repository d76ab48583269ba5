#pragma once

// The orders page: the account's orders as cards (status and period labels, amount, trade
// number to copy, times), and cancel and pay for an order that waits for payment.

#include "model/KeyedListModel.h"
#include "screens/panel/PanelPage.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class OrdersViewModel : public orv::PanelPage {
    Q_OBJECT
    QML_ELEMENT
    // One map per order: tradeNo, planName, statusText, statusTone ("amber", "primary",
    // "onSurfaceVariant", "green", "error"), periodText, amountText, createdText, paidText (empty
    // without one), waiting.
    Q_PROPERTY(orv::KeyedListModel* orders READ orders CONSTANT)
    Q_PROPERTY(QStringList cancellingTradeNos READ cancellingTradeNos NOTIFY cancellingTradeNosChanged)

public:
    explicit OrdersViewModel(QObject* parent = nullptr);

    Q_INVOKABLE void fetchOrders();
    void refresh() override { fetchOrders(); }
    Q_INVOKABLE void cancelOrder(const QString& tradeNo);
    Q_INVOKABLE void copyTradeNo(const QString& tradeNo);
    // The payment page's arguments for a waiting order: tradeNo, originalPrice, finalPrice.
    Q_INVOKABLE QVariantMap paymentArguments(const QString& tradeNo) const;
    // The payment page has closed with this result.
    Q_INVOKABLE void paymentClosed(const QVariant& result);

    QCoro::Task<> fetchOrdersTask();
    QCoro::Task<> cancelOrderTask(const QString& tradeNo);

    KeyedListModel* orders() const { return m_rows; }
    QStringList cancellingTradeNos() const;

    static QString statusTone(qint64 status);

signals:
    void cancellingTradeNosChanged();

private:
    QList<QVariantMap> rows() const;
    void show() { m_rows->assign(rows()); }

    QList<Order> m_orders;
    KeyedListModel* const m_rows;
    QSet<QString> m_cancelling;
};

} // namespace orv
