#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orv {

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

} // namespace orv
