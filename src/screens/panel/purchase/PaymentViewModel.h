#pragma once

// The payment page of one unpaid order: its detail and the panel's payment methods, the order
// card, the fee of the chosen method and the amount to pay; then the submission and what follows
// it: paid at once, a QR code to scan, or an external payment page, the "I have paid" check and
// cancelling the order instead (PaymentFlows.cpp); the dialogs are PaymentDialogModel.

#include "app/PageContext.h"
#include "model/KeyedListModel.h"
#include "model/PropertyNotifier.h"
#include "screens/panel/PageLifetime.h"
#include "services/FetchGuard.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ApiService;
class DialogPresenter;
class PaymentSuccessNotifier;
class PaymentDialogModel;

class PaymentViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString tradeNo READ tradeNo WRITE setTradeNo NOTIFY tradeNoChanged)
    Q_PROPERTY(QString couponCode READ couponCode WRITE setCouponCode NOTIFY couponCodeChanged)
    Q_PROPERTY(qint64 originalPrice READ originalPrice WRITE setOriginalPrice NOTIFY originalPriceChanged)
    Q_PROPERTY(qint64 finalPrice READ finalPrice WRITE setFinalPrice NOTIFY finalPriceChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // One map per method: id, name, icon (empty without one), hasFee, feeLine.
    Q_PROPERTY(orv::KeyedListModel* methods READ methods CONSTANT)
    Q_PROPERTY(qint64 selectedMethodId READ selectedMethodId NOTIFY selectedMethodIdChanged)
    // The order card.
    Q_PROPERTY(QString originalPriceText READ originalPriceText NOTIFY originalPriceTextChanged)
    Q_PROPERTY(bool originalStruck READ originalStruck NOTIFY originalStruckChanged)
    Q_PROPERTY(QString surplusText READ surplusText NOTIFY surplusTextChanged)
    Q_PROPERTY(QString discountText READ discountText NOTIFY discountTextChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceTextChanged)
    Q_PROPERTY(QString handlingText READ handlingText NOTIFY handlingTextChanged)
    Q_PROPERTY(bool showAmountToPay READ showAmountToPay NOTIFY showAmountToPayChanged)
    Q_PROPERTY(QString amountToPayText READ amountToPayText NOTIFY amountToPayTextChanged)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY hasDetailChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    // "primary", "red", "green", or "" for the card's text colour.
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY statusToneChanged)
    Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY payEnabledChanged)
    Q_PROPERTY(QString payLabel READ payLabel NOTIFY payLabelChanged)

public:
    explicit PaymentViewModel(QObject* parent = nullptr);
    ~PaymentViewModel() override;
    // Made by QML: the panel client, the page ports, the timers and the payment notifier are its
    // engine's PageContext.
    void classBegin() override;
    void componentComplete() override {}

    QString tradeNo() const { return m_tradeNo; }
    void setTradeNo(const QString& value);
    QString couponCode() const { return m_couponCode.value_or(QString()); }
    void setCouponCode(const QString& value);
    qint64 originalPrice() const { return m_originalPrice; }
    void setOriginalPrice(qint64 value);
    qint64 finalPrice() const { return m_finalPrice; }
    void setFinalPrice(qint64 value);

    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void selectMethod(qint64 id);
    Q_INVOKABLE void pay();

    QCoro::Task<> loadInitialData();
    QCoro::Task<> fetchOrderDetail();
    QCoro::Task<> fetchPaymentMethods();
    QCoro::Task<> submitPayment();
    // The order status, or -1 when the check was refused or failed.
    QCoro::Task<qint64> checkOrderStatus(const QString& tradeNo);
    QCoro::Task<> cancelOrder();
    void onPaid();

    bool isLoading() const { return m_life.isLoading(); }
    bool isSubmitting() const { return m_isSubmitting; }
    bool hasError() const { return m_life.hasError(); }
    QString errorMessage() const { return m_life.errorMessage(); }
    KeyedListModel* methods() const { return m_methodRows; }
    qint64 selectedMethodId() const { return m_selected ? m_selected->id : -1; }
    const std::optional<OrderDetail>& orderDetail() const { return m_orderDetail; }

    QString originalPriceText() const;
    bool originalStruck() const { return m_originalPrice != m_finalPrice; }
    QString surplusText() const;
    QString discountText() const;
    QString balanceText() const;
    QString handlingText() const;
    bool showAmountToPay() const;
    QString amountToPayText() const;
    bool hasDetail() const { return m_orderDetail.has_value(); }
    QString statusText() const;
    QString statusTone() const;
    bool payEnabled() const { return m_selected.has_value() && !m_methods.isEmpty(); }
    QString payLabel() const;

    // A plain snack bar of the page and its dialogs.
    static void snack(const QString& text, int ms = 4000);

    // The amount to pay in cents, the chosen method's fee included.
    qint64 getFinalPayAmount() const;

signals:
    void tradeNoChanged();
    void couponCodeChanged();
    void originalPriceChanged();
    void finalPriceChanged();
    void isLoadingChanged();
    void hasErrorChanged();
    void errorMessageChanged();
    void selectedMethodIdChanged();
    void originalPriceTextChanged();
    void originalStruckChanged();
    void surplusTextChanged();
    void discountTextChanged();
    void balanceTextChanged();
    void handlingTextChanged();
    void showAmountToPayChanged();
    void amountToPayTextChanged();
    void hasDetailChanged();
    void statusTextChanged();
    void statusToneChanged();
    void payEnabledChanged();
    void payLabelChanged();
    // A confirmation dialog to show, modal and not dismissible.
    void dialogRequested(orv::PaymentDialogModel* dialog);
    // The page closes itself with this result.
    void closeRequested(const QVariant& result);

private:
    PropertyNotifier m_notifier;
    // Busy from the start: the detail and the methods are on their way.
    PageLifetime m_life{[this] { m_notifier.publish(); }, true};
    ApiService& api() const;
    PagePorts& ports() const;
    TimerSource& timers() const;
    DialogPresenter& dialogs() const;
    PaymentSuccessNotifier& paymentSuccess() const;
    QCoro::Task<std::optional<bool>> showChangePlanConfirmDialog();
    QCoro::Task<> handleExternalPayment(const QString& address);
    void handleQrCodePayment(const QString& data);
    void handleDirectPaymentSuccess();
    void setFlags(bool loading, bool submitting);

    PageContext m_context;
    QString m_tradeNo;
    std::optional<QString> m_couponCode;
    qint64 m_originalPrice = 0;
    qint64 m_finalPrice = 0;
    QList<QVariantMap> methodRows() const;
    QList<PaymentMethod> m_methods;
    KeyedListModel* const m_methodRows;
    std::optional<OrderDetail> m_orderDetail;
    std::optional<PaymentMethod> m_selected;
    bool m_isSubmitting = false;
    bool m_waitingForDetail = false;
    mutable QHash<QString, qint64> m_payAmountCache;
    FetchGuard m_detailFetch;
    FetchGuard m_methodsFetch;
};

} // namespace orv
