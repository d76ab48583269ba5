#pragma once

// The import of the panel subscription each time the home screen is entered: it asks the panel
// for the account's subscription, judges the plan, downloads the subscription URL as a profile
// (checked by the core) and reloads the proxy groups, retrying failed steps a few times on a
// short schedule. The outcome goes to subscriptionStatusProvider. The home screen owns one
// instance and shows its loading overlay while `loading` is true.
//
// With a usable plan the old URL profiles are replaced only once the new profile has been
// downloaded and accepted, so a failed import never leaves the user without a profile; with no
// plan or an expired one they are removed.

#include "model/ProfileServices.h"
#include "model/TimerSource.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class ApiService;
class ImportPorts;
struct PageContext;
class SubscribeInfoNotifier;

// QML: its engine's PageContext's. `ports` none: nothing is imported; the rest is required.
struct SubscriptionImportDeps {
    ApiService* api = nullptr;
    SubscribeInfoNotifier* subscribeInfo = nullptr;
    ImportPorts* ports = nullptr;
    const ProfileServices* profileServices = nullptr;
    TimerSource* timers = nullptr;
    // Now in seconds since the epoch (fractional).
    std::function<double()> nowSeconds;
};

class SubscriptionImport : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool statusValid READ statusValid NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)

public:
    static constexpr int kMaxRetries = 3;

    explicit SubscriptionImport(QObject* parent = nullptr);
    // Made by QML: its services are its engine's PageContext's; one made in C++ is handed them.
    void classBegin() override;
    void componentComplete() override {}
    ~SubscriptionImport() override;

    void setDeps(SubscriptionImportDeps deps) { m_deps = std::move(deps); }
    // The services of the home screen's context, as QML hands them.
    void setContext(const PageContext& context);

    // After the home's first frame: the first attempt, on the next turn of the event loop.
    Q_INVOKABLE void start();
    // The home is gone: the pending retry is cancelled and nothing changes afterwards.
    Q_INVOKABLE void dispose();
    // A tap beside the overlay's card hides it; the attempt goes on.
    Q_INVOKABLE void hideOverlay() { setLoading(false); }

    // One attempt; `retryCount` attempts came before it.
    QCoro::Task<> importConfig(int retryCount = 0);

    bool loading() const { return m_loading; }
    bool statusValid() const;
    QString statusMessage() const;
    bool retryPending() const { return m_retryTimer.has_value(); }

signals:
    void loadingChanged();
    void statusChanged();
    // A snack bar of the home screen; tone is "success", "info" or "error".
    void snackBar(const QString& text, const QString& tone, int durationMs);

private:
    enum class Stage { other, fetch, download };

    ApiService& api() const;
    SubscribeInfoNotifier& subscribeInfo() const;
    ImportPorts& ports() const;
    const ProfileServices& profileServices() const;
    TimerSource& timers() const;
    double nowSeconds() const;
    void setLoading(bool value);
    void scheduleRetry(int retryCount, Millis delay);
    QCoro::Task<> removeProfiles(const QStringList& ids);
    void showDashboard();

    SubscriptionImportDeps m_deps;
    bool m_loading = false;
    bool m_active = true;
    std::optional<TimerSource::Id> m_retryTimer;
};

} // namespace orv
