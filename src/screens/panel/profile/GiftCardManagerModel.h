#pragma once

// The gift-card box of the account page: a code redeemed once it is typed; a success clears
// the field, refreshes the page and tells the dashboard (as a payment does); a refusal keeps
// the code and shows the panel's text.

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
    Q_PROPERTY(orv::ProfileViewModel* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(bool isRedeeming READ isRedeeming NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)

public:
    explicit GiftCardManagerModel(QObject* parent = nullptr);
    ~GiftCardManagerModel() override;

    Q_INVOKABLE void dispose() { m_active = false; }
    Q_INVOKABLE void redeemGiftCard();
    QCoro::Task<> runRedeem();

    ProfileViewModel* page() const { return m_page; }
    void setPage(ProfileViewModel* page);
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool value);
    bool isRedeeming() const { return m_isRedeeming; }
    QString code() const { return m_code; }
    void setCode(const QString& code);

signals:
    void changed();

private:
    QPointer<ProfileViewModel> m_page;
    bool m_isExpanded = false;
    bool m_isRedeeming = false;
    QString m_code;
    bool m_active = true;
};

} // namespace orv
