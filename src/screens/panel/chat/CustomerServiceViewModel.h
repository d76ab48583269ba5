#pragma once

// The live-chat page: finds the chat's website id (the cached remote configuration, else a
// fetch) and hands the chat widget who is writing: nickname, e-mail and session values.

#include "model/PropertyNotifier.h"
#include "screens/panel/PageLifetime.h"
#include "screens/panel/PanelValues.h"
#include "services/FetchGuard.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ConfigService;

class CustomerServiceViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The account page's records as maps; empty maps when the page was opened by its route.
    // UserInfoValue and SubscribeInfoValue from the account page; anything else is none.
    Q_PROPERTY(QVariant userInfo READ userInfoValue WRITE setUserInfo NOTIFY userInfoChanged)
    Q_PROPERTY(QVariant subscribeInfo READ subscribeInfoValue WRITE setSubscribeInfo NOTIFY subscribeInfoChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasWebsiteId READ hasWebsiteId NOTIFY hasWebsiteIdChanged)
    Q_PROPERTY(QString websiteId READ websiteId NOTIFY websiteIdChanged)
    Q_PROPERTY(QString nickname READ nickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    // JSON text of the session values, in their order.
    Q_PROPERTY(QString sessionData READ sessionData NOTIFY sessionDataChanged)

public:
    explicit CustomerServiceViewModel(QObject* parent = nullptr);
    ~CustomerServiceViewModel() override;

    // Made by QML: the remote configuration is its engine's PageContext's.
    void classBegin() override;
    void componentComplete() override {}

    // Created: the first attempt to find the website id.
    Q_INVOKABLE void start();
    // The error view's Retry: the error stays until the new attempt ends.
    Q_INVOKABLE void retry();
    // Gone: nothing arriving later changes the page.
    Q_INVOKABLE void dispose();

    QCoro::Task<> initCrisp();

    void setUserInfo(const QVariant& value);
    void setSubscribeInfo(const QVariant& value);
    QVariant userInfoValue() const { return toPageValue<UserInfoValue>(m_userInfo); }
    QVariant subscribeInfoValue() const { return toPageValue<SubscribeInfoValue>(m_subscribeInfo); }
    bool hasError() const { return m_life.hasError(); }
    QString errorMessage() const { return m_life.errorMessage(); }
    bool hasWebsiteId() const { return m_crispWebsiteId.has_value(); }
    QString websiteId() const { return m_crispWebsiteId.value_or(QString()); }
    QString nickname() const;
    QString email() const { return m_userInfo ? m_userInfo->email : QString(); }
    QString sessionData() const;

signals:
    void userInfoChanged();
    void subscribeInfoChanged();
    void hasErrorChanged();
    void errorMessageChanged();
    void hasWebsiteIdChanged();
    void websiteIdChanged();
    void nicknameChanged();
    void emailChanged();
    void sessionDataChanged();

private:
    PropertyNotifier m_notifier;
    PageLifetime m_life { [this] { m_notifier.publish(); } };
    void found(const QString& websiteId);

    std::optional<UserInfo> m_userInfo;
    std::optional<SubscribeInfo> m_subscribeInfo;
    std::optional<QString> m_crispWebsiteId;
    ConfigService* m_config = nullptr;
    FetchGuard m_fetch;
};

} // namespace orv
