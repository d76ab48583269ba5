#pragma once

// The account summary at the top of the dashboard: it loads the account and the current
// subscription from the panel, publishes them to the account and subscription holders, and
// derives what the card shows: the (masked) e-mail, the plan, the expiry pill, the traffic line
// and bar, the reset-day row and the one call-to-action button (buy a plan, renew, or buy a
// traffic-reset package).

#include "model/PropertyNotifier.h"
#include "screens/panel/PageLifetime.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class ApiService;
class SubscribeInfoNotifier;
class SubscriptionCardPorts;
class UserInfoNotifier;

// QML: its engine's PageContext's.
struct SubscriptionCardDeps {
    // Required to fetch.
    ApiService* api = nullptr;
    SubscribeInfoNotifier* subscribeInfo = nullptr;
    UserInfoNotifier* userInfo = nullptr;
    SubscriptionCardPorts* ports = nullptr; // required to buy
    // Now in milliseconds since the epoch; required.
    std::function<qint64()> nowMs;
};

class SubscriptionCardViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(bool isEmailMasked READ isEmailMasked WRITE setEmailMasked NOTIFY isEmailMaskedChanged)
    Q_PROPERTY(QString emailText READ emailText NOTIFY emailTextChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY planNameChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY expiryTextChanged)
    Q_PROPERTY(bool pillWarning READ pillWarning NOTIFY pillWarningChanged)
    Q_PROPERTY(QString trafficText READ trafficText NOTIFY trafficTextChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString trafficTone READ trafficTone NOTIFY trafficToneChanged)
    Q_PROPERTY(bool showResetRow READ showResetRow NOTIFY showResetRowChanged)
    Q_PROPERTY(QString resetText READ resetText NOTIFY resetTextChanged)
    Q_PROPERTY(QString buttonKind READ buttonKind NOTIFY buttonKindChanged)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY buttonLabelChanged)
    Q_PROPERTY(QString buttonTone READ buttonTone NOTIFY buttonToneChanged)
    Q_PROPERTY(bool planInfoLoading READ planInfoLoading NOTIFY planInfoLoadingChanged)

public:
    explicit SubscriptionCardViewModel(QObject* parent = nullptr);
    // Made by QML: its services are its engine's PageContext's; one made in C++ is handed them.
    void classBegin() override;
    void componentComplete() override {}
    ~SubscriptionCardViewModel() override;

    void setDeps(SubscriptionCardDeps deps) { m_deps = std::move(deps); }

    // Created: the first fetch, on the next turn of the event loop.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose() { m_life.dispose(); }
    // The dashboard after a payment, and the error view's Retry.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleEmailMask() { setEmailMasked(!m_isEmailMasked); }
    // The action button.
    Q_INVOKABLE void pressAction();

    QCoro::Task<> refreshData();
    QCoro::Task<> openPlanDetail();

    // Test seam: show these records as if fetched.
    void setRecords(std::optional<UserInfo> user, std::optional<SubscribeInfo> subscription);

    bool isLoading() const { return m_life.isLoading(); }
    bool hasError() const { return m_life.hasError(); }
    QString errorMessage() const { return m_life.errorMessage(); }
    bool isEmailMasked() const { return m_isEmailMasked; }
    void setEmailMasked(bool value);
    QString emailText() const;
    QString planName() const;
    QString expiryText() const;
    bool pillWarning() const;
    QString trafficText() const;
    double progress() const;
    QString trafficTone() const;
    bool showResetRow() const;
    QString resetText() const;
    QString buttonKind() const;
    QString buttonLabel() const;
    QString buttonTone() const;
    bool planInfoLoading() const { return m_planInfoLoading; }

    // The rules, for any record and moment.
    static QString maskEmail(const QString& email);
    static QString formatExpiredAt(const std::optional<qint64>& expiredAt, qint64 nowMs);
    // Whole days to the expiry, truncated toward zero; 0 without one.
    static qint64 daysLeft(const std::optional<qint64>& expiredAt, qint64 nowMs);
    static bool expiringSoon(const SubscribeInfo& info, qint64 nowMs);
    static bool expired(const SubscribeInfo& info, qint64 nowMs);
    static double progressOf(const SubscribeInfo& info);
    static bool shouldShowResetButton(const std::optional<SubscribeInfo>& info, qint64 nowMs);
    // "12.50 GB"
    static QString gigabytes(qint64 bytes);

signals:
    void isLoadingChanged();
    void hasErrorChanged();
    void isEmailMaskedChanged();
    void emailTextChanged();
    void planNameChanged();
    void expiryTextChanged();
    void pillWarningChanged();
    void trafficTextChanged();
    void progressChanged();
    void trafficToneChanged();
    void showResetRowChanged();
    void resetTextChanged();
    void buttonKindChanged();
    void buttonLabelChanged();
    void buttonToneChanged();
    void planInfoLoadingChanged();
    // The plan detail page to push for the fetched plan.
    void planDetailReady(const QVariant& planDetail);
    // A floating snack bar on the error colour, 4 seconds.
    void snackBar(const QString& text);

private:
    PropertyNotifier m_notifier;
    ApiService& api() const;
    qint64 now() const;

    SubscriptionCardDeps m_deps;
    // The card opens loading.
    PageLifetime m_life { [this] { m_notifier.publish(); }, true };
    bool m_isEmailMasked = true;
    std::optional<UserInfo> m_userInfo;
    std::optional<SubscribeInfo> m_subscribeInfo;
    bool m_planInfoLoading = false;
};

} // namespace orv
