/*
 * Redeems a typed gift-card code through the page's ApiService and passes the outcome on to the
 * page and the payment notifier. redeemGiftCard detaches runRedeem, which copies what it needs
 * before it suspends, because the box or the page may be gone when the panel answers. What
 * concerns the account is done in either case, what concerns the box only while it is still there.
 */
#include "screens/panel/profile/GiftCardManagerModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/profile/ProfileViewModel.h"
#include "services/ApiService.h"
#include "services/PanelState.h"
#include "services/ScreenSupport.h"

namespace orv {

GiftCardManagerModel::GiftCardManagerModel(QObject* parent) : QObject(parent)
{
    m_notifier.watch(this);
}

GiftCardManagerModel::~GiftCardManagerModel()
{
    m_active = false;
}

void GiftCardManagerModel::setPage(ProfileViewModel* page)
{
    if (m_page == page)
        return;
    m_page = page;
    m_notifier.publish();
}

void GiftCardManagerModel::setExpanded(bool value)
{
    if (m_isExpanded == value)
        return;
    m_isExpanded = value;
    m_notifier.publish();
}

void GiftCardManagerModel::setCode(const QString& code)
{
    if (m_code == code)
        return;
    m_code = code;
    m_notifier.publish();
}

void GiftCardManagerModel::redeemGiftCard()
{
    detach(runRedeem());
}

QCoro::Task<> GiftCardManagerModel::runRedeem()
{
    if (m_isRedeeming || !m_page || !m_active)
        co_return;
    // The trimmed copy is what gets sent, so edits to the field during the request do not affect
    // it.
    const QString code = m_code.trimmed();
    if (code.isEmpty()) {
        m_page->snack(appLocalizations().pleaseInputGiftCardCode());
        co_return;
    }
    QPointer<GiftCardManagerModel> self(this);
    QPointer<ProfileViewModel> page = m_page;
    // Taken before the co_await so that the notification below needs neither the box nor the page;
    // the notifier itself has to outlive the request.
    PaymentSuccessNotifier& payments = page->paymentSuccess();
    m_isRedeeming = true;
    m_notifier.publish();
    try {
        auto redeeming = page->api().redeemGiftCard(code);
        (void)co_await redeeming;
        // The account has changed whether or not the box is still there: the dashboard reloads
        // the subscription as after a payment.
        payments.notifyPaymentSuccess();
        if (self && m_active) {
            if (page)
                page->snack(appLocalizations().redeemGiftCardSuccess());
            setCode(QString());
            // snack and setCode come first, then the reload, which is skipped for a page that is
            // no longer active.
            if (page && page->active())
                page->fetchData();
        }
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        if (self && m_active && page)
            page->snack(text);
    }
    if (self && m_active) {
        m_isRedeeming = false;
        m_notifier.publish();
    }
}

} // namespace orv
