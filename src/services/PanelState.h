#pragma once

// What the panel said about the signed-in account, kept for every screen that shows it: the
// current subscription, the account, and a signal that a payment has just succeeded. Each
// holder lives for the run; every write notifies its watchers synchronously.

#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace orv {

class ApiService;

class SubscribeInfoNotifier : public QObject {
    Q_OBJECT
public:
    // `api`: the panel client it fetches the subscription from; it outlives the holder.
    explicit SubscribeInfoNotifier(ApiService& api) : m_api(api) {}
    const std::optional<SubscribeInfo>& state() const { return m_state; }
    void setState(std::optional<SubscribeInfo> value);
    // Fetches the subscription and keeps it; a failure reaches the caller and keeps the old state.
    QCoro::Task<> fetchSubscribeInfo();

signals:
    void changed();

private:
    ApiService& m_api;
    std::optional<SubscribeInfo> m_state;
};

class UserInfoNotifier : public QObject {
    Q_OBJECT
public:
    const std::optional<UserInfo>& state() const { return m_state; }
    void setState(std::optional<UserInfo> value);

signals:
    void changed();

private:
    std::optional<UserInfo> m_state;
};

class PaymentSuccessNotifier : public QObject {
    Q_OBJECT
public:
    bool state() const { return m_state; }
    // Flips the flag: each success is one change that watchers see.
    void notifyPaymentSuccess();

signals:
    void changed();

private:
    bool m_state = false;
};

} // namespace orv
