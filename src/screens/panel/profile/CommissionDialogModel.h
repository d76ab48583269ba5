#pragma once

// One commission dialog, withdrawal or transfer, for as long as the dialog is open (the dialog
// makes it and drops it when it closes). A submission closes the dialog it belongs to and no
// other: when the user has already closed it, a late success only tells and refreshes the page.

#include "model/PropertyNotifier.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ProfileViewModel;

class CommissionDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/panel/profile/ProfileViewModel.h")
    Q_PROPERTY(orv::ProfileViewModel* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QStringList methods READ methods WRITE setMethods NOTIFY methodsChanged)
    Q_PROPERTY(QString selectedMethod READ selectedMethod WRITE setSelectedMethod NOTIFY selectedMethodChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY amountChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    explicit CommissionDialogModel(QObject* parent = nullptr) : QObject(parent) { m_notifier.watch(this); }

    Q_INVOKABLE void submitWithdraw();
    Q_INVOKABLE void submitTransfer();
    QCoro::Task<> runWithdraw();
    QCoro::Task<> runTransfer();

    ProfileViewModel* page() const { return m_page; }
    void setPage(ProfileViewModel* page);
    QStringList methods() const { return m_methods; }
    // The first method is selected.
    void setMethods(const QStringList& methods);
    QString selectedMethod() const { return m_selected; }
    int selectedIndex() const { return int(m_methods.indexOf(m_selected)); }
    void setSelectedMethod(const QString& method);
    QString account() const { return m_account; }
    void setAccount(const QString& text);
    QString amount() const { return m_amount; }
    void setAmount(const QString& text);
    bool submitting() const { return m_submitting; }

signals:
    void pageChanged();
    void methodsChanged();
    void selectedMethodChanged();
    void selectedIndexChanged();
    void accountChanged();
    void amountChanged();
    void submittingChanged();
    // The dialog closes itself.
    void closeRequested();

private:
    PropertyNotifier m_notifier;
    void setSubmitting(bool value);
    // Awaits the panel's answer: true closes the dialog, tells `success` and refreshes the page;
    // false or a failure keeps the dialog open with its inputs.
    QCoro::Task<> submit(QCoro::Task<bool>&& request, const QString& success, const QString& failure);
    // The page's snack bar while the page is there.
    void tell(const QString& text);

    QPointer<ProfileViewModel> m_page;
    QStringList m_methods;
    QString m_selected;
    QString m_account;
    QString m_amount;
    bool m_submitting = false;
};

} // namespace orv
