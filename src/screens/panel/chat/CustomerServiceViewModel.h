#pragma once

// The live-chat page: finds the chat's website id (the cached remote configuration, else a
// fetch) and hands the chat widget who is writing: nickname, e-mail and session values.

#include "services/FetchGuard.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class CustomerServiceViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The account page's records as maps; empty maps when the page was opened by its route.
    Q_PROPERTY(QVariantMap userInfo READ userInfoMap WRITE setUserInfo NOTIFY changed)
    Q_PROPERTY(QVariantMap subscribeInfo READ subscribeInfoMap WRITE setSubscribeInfo NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasWebsiteId READ hasWebsiteId NOTIFY changed)
    Q_PROPERTY(QString websiteId READ websiteId NOTIFY changed)
    Q_PROPERTY(QString nickname READ nickname NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    // JSON text of the session values, in their order.
    Q_PROPERTY(QString sessionData READ sessionData NOTIFY changed)

public:
    explicit CustomerServiceViewModel(QObject* parent = nullptr);
    ~CustomerServiceViewModel() override;

    // Created: the first attempt to find the website id.
    Q_INVOKABLE void start();
    // The error view's Retry: the error stays until the new attempt ends.
    Q_INVOKABLE void retry();
    // Gone: nothing arriving later changes the page.
    Q_INVOKABLE void dispose();

    QCoro::Task<> initCrisp();

    void setUserInfo(const QVariantMap& map);
    void setSubscribeInfo(const QVariantMap& map);
    QVariantMap userInfoMap() const { return m_userInfoMap; }
    QVariantMap subscribeInfoMap() const { return m_subscribeInfoMap; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasWebsiteId() const { return m_crispWebsiteId.has_value(); }
    QString websiteId() const { return m_crispWebsiteId.value_or(QString()); }
    QString nickname() const;
    QString email() const { return m_userInfo ? m_userInfo->email : QString(); }
    QString sessionData() const;

signals:
    void changed();

private:
    void found(const QString& websiteId);

    QVariantMap m_userInfoMap;
    QVariantMap m_subscribeInfoMap;
    std::optional<UserInfo> m_userInfo;
    std::optional<SubscribeInfo> m_subscribeInfo;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_crispWebsiteId;
    bool m_isDisposed = false;
    FetchGuard m_fetch;
};

} // namespace orv
