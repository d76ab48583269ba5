/*
 * Replaces the held state first and emits changed() after, so a slot reading state() sees the new
 * value; nothing is compared, so writing an equal value signals again.
 */
#include "services/PanelState.h"

#include "services/ApiService.h"

namespace orv {

void SubscribeInfoNotifier::setState(std::optional<SubscribeInfo> value)
{
    m_state = std::move(value);
    emit changed();
}

QCoro::Task<> SubscribeInfoNotifier::fetchSubscribeInfo()
{
    QCoro::Task<SubscribeResponse> fetching = m_api.fetchSubscribeInfo();
    const SubscribeResponse response = co_await fetching;
    setState(response.data);
}

void UserInfoNotifier::setState(std::optional<UserInfo> value)
{
    m_state = std::move(value);
    emit changed();
}

void PaymentSuccessNotifier::notifyPaymentSuccess()
{
    m_state = !m_state;
    emit changed();
}

} // namespace orv
