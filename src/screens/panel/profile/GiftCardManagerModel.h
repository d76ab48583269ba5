#pragma once

// The gift-card box of the account page: a code redeemed once it is typed; a success clears
// the field, refreshes the page and tells the dashboard (as a payment does); a refusal keeps
// the code and shows the panel's text.

#include "model/PropertyNotifier.h"
#include "screens/panel/PageLifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ProfileViewModel;

class GiftCardManagerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/panel/profile/ProfileViewModel.h")
    Q_PROPERTY(orv::ProfileViewModel* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(bool isRedeeming READ isRedeeming NOTIFY isRedeemingChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)

public:
    explicit GiftCardManagerModel(QObject* parent = nullptr);
    ~GiftCardManagerModel() override;

    Q_INVOKABLE void dispose() { m_life.dispose(); }
    Q_INVOKABLE void redeemGiftCard();
    QCoro::Task<> runRedeem();

    ProfileViewModel* page() const { return m_page; }
    void setPage(ProfileViewModel* page);
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool value);
    // The box's request under way.
    bool isRedeeming() const { return m_life.isLoading(); }
    QString code() const { return m_code; }
    void setCode(const QString& code);

signals:
    void pageChanged();
    void isExpandedChanged();
    void isRedeemingChanged();
    void codeChanged();

private:
    PropertyNotifier m_notifier;
    PageLifetime m_life { [this] { m_notifier.publish(); } };
    QPointer<ProfileViewModel> m_page;
    bool m_isExpanded = false;
    QString m_code;
};

} // namespace orv
