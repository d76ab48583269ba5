#pragma once

// The payment page of one unpaid order: its detail and the panel's payment methods, the order
// card, the fee of the chosen method and the amount to pay; then the submission and what follows
// it: paid at once, a QR code to scan, or an external payment page, the "I have paid" check and
// cancelling the order instead.

#include "services/FetchGuard.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ApiService;
class PaymentSuccessNotifier;
class PaymentViewModel;

// The state of one confirmation dialog (the QR code, or the one after the external page): its
// check of the order status and its two actions.
class PaymentDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the payment page")
    Q_PROPERTY(bool isQrCode READ isQrCode CONSTANT)
    Q_PROPERTY(QString qrData READ qrData CONSTANT)
    Q_PROPERTY(QString tradeNo READ tradeNo CONSTANT)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY checkingChanged)

public:
    PaymentDialogModel(PaymentViewModel* page, bool isQrCode, QString qrData, QString tradeNo);

    bool isQrCode() const { return m_isQrCode; }
    QString qrData() const { return m_qrData; }
    QString tradeNo() const { return m_tradeNo; }
    bool isChecking() const { return m_isChecking; }
    bool isOpen() const { return m_open; }

    Q_INVOKABLE void iHavePaid();
    Q_INVOKABLE void thinkAgain();
    // The dialog has gone (closed by anyone).
    Q_INVOKABLE void dialogClosed() { m_open = false; }

    QCoro::Task<> checkStatus();

signals:
    void checkingChanged();
    // The dialog is to close.
    void closeRequested();

private:
    void close();

    QPointer<PaymentViewModel> m_page;
    bool m_isQrCode;
    QString m_qrData;
    QString m_tradeNo;
    bool m_isChecking = false;
    bool m_open = true;
};

class PaymentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tradeNo READ tradeNo WRITE setTradeNo NOTIFY changed)
    Q_PROPERTY(QString couponCode READ couponCode WRITE setCouponCode NOTIFY changed)
    Q_PROPERTY(qint64 originalPrice READ originalPrice WRITE setOriginalPrice NOTIFY changed)
    Q_PROPERTY(qint64 finalPrice READ finalPrice WRITE setFinalPrice NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // One map per method: id, name, icon (empty without one), hasFee, feeLine.
    Q_PROPERTY(QVariantList methods READ methods NOTIFY changed)
    Q_PROPERTY(qint64 selectedMethodId READ selectedMethodId NOTIFY changed)
    // The order card.
    Q_PROPERTY(QString originalPriceText READ originalPriceText NOTIFY changed)
    Q_PROPERTY(bool originalStruck READ originalStruck NOTIFY changed)
    Q_PROPERTY(QString surplusText READ surplusText NOTIFY changed)
    Q_PROPERTY(QString discountText READ discountText NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(QString handlingText READ handlingText NOTIFY changed)
    Q_PROPERTY(bool showAmountToPay READ showAmountToPay NOTIFY changed)
    Q_PROPERTY(QString amountToPayText READ amountToPayText NOTIFY changed)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "primary", "red", "green", or "" for the card's text colour.
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY changed)
    Q_PROPERTY(QString payLabel READ payLabel NOTIFY changed)

public:
    struct Deps {
        ApiService* api = nullptr;                      // none: apiService()
        PaymentSuccessNotifier* paymentSuccess = nullptr; // none: paymentSuccessNotifierProvider()
    };

    explicit PaymentViewModel(QObject* parent = nullptr);
    ~PaymentViewModel() override;
    void setDeps(Deps deps) { m_deps = deps; }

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
    QCoro::Task<qint64> checkOrderStatus(QString tradeNo);
    QCoro::Task<> cancelOrder();
    void onPaid();

    bool isLoading() const { return m_isLoading; }
    bool isSubmitting() const { return m_isSubmitting; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    QVariantList methods() const;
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

    // The amount to pay in cents, the chosen method's fee included.
    qint64 getFinalPayAmount() const;

signals:
    void changed();
    // A confirmation dialog to show, modal and not dismissible.
    void dialogRequested(orv::PaymentDialogModel* dialog);
    // The page closes itself with this result.
    void closeRequested(const QVariant& result);

private:
    ApiService& api() const;
    PaymentSuccessNotifier& paymentSuccess() const;
    QCoro::Task<std::optional<bool>> showChangePlanConfirmDialog();
    QCoro::Task<> handleExternalPayment(QString address);
    void handleQrCodePayment(const QString& data);
    void handleDirectPaymentSuccess();
    void setFlags(bool loading, bool submitting);

    Deps m_deps;
    QString m_tradeNo;
    std::optional<QString> m_couponCode;
    qint64 m_originalPrice = 0;
    qint64 m_finalPrice = 0;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    QList<PaymentMethod> m_methods;
    std::optional<OrderDetail> m_orderDetail;
    std::optional<PaymentMethod> m_selected;
    bool m_isSubmitting = false;
    bool m_waitingForDetail = false;
    mutable QHash<QString, qint64> m_payAmountCache;
    FetchGuard m_detailFetch;
    FetchGuard m_methodsFetch;
    bool m_active = true;
    bool m_started = false;
};

} // namespace orv
