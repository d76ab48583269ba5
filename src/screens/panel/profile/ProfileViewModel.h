#pragma once

// The account page: the account and the current subscription fetched in order and published to
// the account and subscription holders of its context, the error and empty views, the account card
// (collapsed and expanded), the help-and-support rows the cached remote configuration offers,
// the expiry tap, the links, the commission dialogs' opening and the logout with its
// confirmation. Waiting dialogs the page opened are closed however the wait ends, also after the
// page has gone; what follows a wait needs the page.

#include "model/PropertyNotifier.h"
#include "app/PageContext.h"
#include "app/PagePorts.h"
#include "model/PressGuard.h"
#include "screens/panel/PanelValues.h"
#include "screens/panel/profile/ProfileRules.h"
#include "services/FetchGuard.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlComponent>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class ApiService;
class PaymentSuccessNotifier;
class DialogPresenter;
class Preferences;
class SubscriptionCardPorts;

class ProfileViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasRecords READ hasRecords NOTIFY hasRecordsChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    Q_PROPERTY(QString avatarLetter READ avatarLetter NOTIFY avatarLetterChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY planNameChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceTextChanged)
    Q_PROPERTY(QString commissionText READ commissionText NOTIFY commissionTextChanged)
    Q_PROPERTY(QString currentCommissionLine READ currentCommissionLine NOTIFY currentCommissionLineChanged)
    Q_PROPERTY(QString trafficText READ trafficText NOTIFY trafficTextChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString usageTone READ usageTone NOTIFY usageToneChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY expiryTextChanged)
    Q_PROPERTY(QString expiryTone READ expiryTone NOTIFY expiryToneChanged)
    Q_PROPERTY(bool expiryUnderlined READ expiryUnderlined NOTIFY expiryUnderlinedChanged)
    Q_PROPERTY(bool commissionActionsEnabled READ commissionActionsEnabled NOTIFY commissionActionsEnabledChanged)
    Q_PROPERTY(bool showTrafficDetail READ showTrafficDetail NOTIFY showTrafficDetailChanged)
    Q_PROPERTY(bool showTickets READ showTickets NOTIFY showTicketsChanged)
    Q_PROPERTY(bool showLiveChat READ showLiveChat NOTIFY showLiveChatChanged)
    Q_PROPERTY(bool showWebsite READ showWebsite NOTIFY showWebsiteChanged)
    Q_PROPERTY(bool showGroup READ showGroup NOTIFY showGroupChanged)
    Q_PROPERTY(bool giftCardEnabled READ giftCardEnabled NOTIFY giftCardEnabledChanged)
    Q_PROPERTY(QString toolsPageUrl READ toolsPageUrl CONSTANT)
    Q_PROPERTY(QString customerServicePageUrl READ customerServicePageUrl CONSTANT)
    // The account's records for the live chat page (UserInfoValue, SubscribeInfoValue), none before a fetch.
    Q_PROPERTY(QVariant userInfo READ userInfoValue NOTIFY userInfoChanged)
    Q_PROPERTY(QVariant subscribeInfo READ subscribeInfoValue NOTIFY subscribeInfoChanged)

public:
    explicit ProfileViewModel(QObject* parent = nullptr);
    ~ProfileViewModel() override;

    // Made by QML: the services are its engine's PageContext.
    void classBegin() override;
    void componentComplete() override {}

    // Created: the first fetch, not awaited.
    Q_INVOKABLE void start();
    // Gone: nothing that is still under way changes the page afterwards.
    Q_INVOKABLE void dispose();
    // Pull-to-refresh, Retry and after a successful commission or gift-card action.
    Q_INVOKABLE void fetchData();
    Q_INVOKABLE void toggleExpanded() { setExpanded(!m_isExpanded); }
    Q_INVOKABLE void tapExpiry();
    // A named route over the page: "/change_password", "/traffic_detail", "/tickets", and
    // "/customer_service" while the live-chat page is not in this program (its placeholder).
    Q_INVOKABLE void openRoute(const QString& route);
    // "website" or "group".
    Q_INVOKABLE void launchUrl(const QString& type);
    // The confirmation dialog of the logout; it closes with true on confirm.
    Q_INVOKABLE void logout(QQmlComponent* confirmation);
    // The commission dialogs; each is given this page.
    Q_INVOKABLE void showWithdrawDialog(QQmlComponent* dialog);
    Q_INVOKABLE void showTransferDialog(QQmlComponent* dialog);

    QCoro::Task<> runFetch();
    QCoro::Task<> runExpiryTap();
    QCoro::Task<> runWithdrawDialog(QQmlComponent* dialog);
    QCoro::Task<> runLogout(QQmlComponent* confirmation);

    // For the page's dialogs and boxes.
    ApiService& api() const;
    PaymentSuccessNotifier& paymentSuccess() const;
    // The remote configuration this run has read so far.
    const std::optional<RemoteConfig>& remoteConfig() const;
    void snack(const QString& text, SnackTone tone = SnackTone::plain);
    bool active() const { return m_active; }
    qint64 commissionCents() const { return m_userInfo ? m_userInfo->commission_balance : 0; }

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasRecords() const { return m_userInfo && m_subscribeInfo; }
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool value);
    QString email() const { return m_userInfo ? m_userInfo->email : QString(); }
    QString avatarLetter() const;
    QString planName() const { return m_subscribeInfo ? m_subscribeInfo->plan.name : QString(); }
    QString balanceText() const { return profile::formatPrice(m_userInfo ? m_userInfo->balance : 0); }
    QString commissionText() const { return profile::formatPrice(commissionCents()); }
    QString currentCommissionLine() const;
    QString trafficText() const;
    double progress() const { return m_subscribeInfo ? profile::progressOf(*m_subscribeInfo) : 0.0; }
    QString usageTone() const { return profile::usageTone(progress()); }
    QString expiryText() const { return profile::formatExpiredAt(m_subscribeInfo, now()); }
    QString expiryTone() const { return profile::expiryTone(m_subscribeInfo, now()); }
    bool expiryUnderlined() const { return profile::expiryTappable(m_subscribeInfo, now()); }
    bool commissionActionsEnabled() const { return m_userInfo && m_userInfo->commission_balance != 0; }
    bool showTrafficDetail() const { return rows().trafficDetail; }
    bool showTickets() const { return rows().tickets; }
    bool showLiveChat() const { return rows().liveChat; }
    bool showWebsite() const { return rows().website; }
    bool showGroup() const { return rows().group; }
    bool giftCardEnabled() const { return rows().giftCard; }
    // Empty while this program has no such page.
    static QString toolsPageUrl();
    static QString customerServicePageUrl();
    QVariant userInfoValue() const { return toPageValue<UserInfoValue>(m_userInfo); }
    QVariant subscribeInfoValue() const { return toPageValue<SubscribeInfoValue>(m_subscribeInfo); }

signals:
    void isLoadingChanged();
    void hasErrorChanged();
    void errorMessageChanged();
    void hasRecordsChanged();
    void isExpandedChanged();
    void emailChanged();
    void avatarLetterChanged();
    void planNameChanged();
    void balanceTextChanged();
    void commissionTextChanged();
    void currentCommissionLineChanged();
    void trafficTextChanged();
    void progressChanged();
    void usageToneChanged();
    void expiryTextChanged();
    void expiryToneChanged();
    void expiryUnderlinedChanged();
    void commissionActionsEnabledChanged();
    void showTrafficDetailChanged();
    void showTicketsChanged();
    void showLiveChatChanged();
    void showWebsiteChanged();
    void showGroupChanged();
    void giftCardEnabledChanged();
    void userInfoChanged();
    void subscribeInfoChanged();
    // The plan detail page to push for the fetched plan.
    void planDetailReady(const QVariant& planDetail);

private:
    PropertyNotifier m_notifier;
    PagePorts* ports() const;
    DialogPresenter& dialogs() const;
    qint64 now() const;
    profile::SupportRows rows() const;

    PageContext m_context;
    FetchGuard m_fetch;
    PressGuard m_expiryGuard;
    std::optional<UserInfo> m_userInfo;
    std::optional<SubscribeInfo> m_subscribeInfo;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    bool m_isExpanded = false;
    bool m_active = true;
    bool m_started = false;
};

} // namespace orv
