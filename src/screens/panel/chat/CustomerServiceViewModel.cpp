/*
 * Finds the website id for the chat page and derives the nickname and session text from the
 * account records. start() and retry() both launch initCrisp(), which takes the id from the cached
 * configuration at once or waits for a fetch. Either way a usable id ends in found(), which
 * publishes it.
 */
#include "screens/panel/chat/CustomerServiceViewModel.h"

#include "app/PageContext.h"
#include "l10n/AppLocalizations.h"
#include "model/RecordCodec.h"
#include "screens/panel/chat/ChatRules.h"
#include "services/ConfigService.h"
#include "services/ScreenSupport.h"
#include "widgets/EngineContext.h"

#include <stdexcept>

namespace orv {

using namespace Qt::StringLiterals;

CustomerServiceViewModel::CustomerServiceViewModel(QObject* parent) : QObject(parent)
{
    m_notifier.watch(this);
}

CustomerServiceViewModel::~CustomerServiceViewModel() = default;

void CustomerServiceViewModel::classBegin()
{
    m_config = engine::contextOf<PageContext>(*this).config;
}

// The nickname and e-mail derive from this record, so the publish is for them as well.
void CustomerServiceViewModel::setUserInfo(const QVariant& value)
{
    m_userInfo = fromPageValue<UserInfoValue>(value);
    m_notifier.publish();
}

void CustomerServiceViewModel::setSubscribeInfo(const QVariant& value)
{
    m_subscribeInfo = fromPageValue<SubscribeInfoValue>(value);
    m_notifier.publish();
}

// The e-mail serves as the nickname. Without a user record a fixed word is shown, while email()
// stays empty.
QString CustomerServiceViewModel::nickname() const
{
    return m_userInfo ? m_userInfo->email : u"用户"_s;
}

QString CustomerServiceViewModel::sessionData() const
{
    return QString::fromStdString(chat::sessionData(m_subscribeInfo).dump());
}

// The attempt runs detached: this returns while a fetch is still pending, and the outcome arrives
// through the property signals.
void CustomerServiceViewModel::start()
{
    detach(initCrisp());
}

void CustomerServiceViewModel::retry()
{
    detach(initCrisp());
}

void CustomerServiceViewModel::dispose()
{
    m_isDisposed = true;
}

void CustomerServiceViewModel::found(const QString& websiteId)
{
    m_crispWebsiteId = websiteId;
    m_errorMessage.reset();
    m_notifier.publish();
}

QCoro::Task<> CustomerServiceViewModel::initCrisp()
{
    if (m_isDisposed)
        co_return;
    ConfigService& remote = engine::required(m_config, *this, "remote configuration");
    // An empty id in the cache counts as no id and leads to a fetch.
    if (const auto& cached = remote.cachedRemoteConfig; cached && !cached->crisp.isEmpty()) {
        found(cached->crisp);
        co_return;
    }
    const FetchGuard::Ticket ticket = m_fetch.begin();
    QString websiteId;
    std::exception_ptr failure;
    try {
        QCoro::Task<RemoteConfig> fetching = remote.fetchConfig();
        const RemoteConfig config = co_await fetching;
        // A fetched configuration without an id is thrown as an error, so it takes the same path
        // as a failed fetch.
        if (config.crisp.isEmpty())
            throw std::runtime_error(AppLocalizations().noFoundSubscription().toStdString());
        websiteId = config.crisp;
    } catch (...) {
        // The failure is kept rather than reported here, so that success and failure both pass the
        // ticket check below.
        failure = std::current_exception();
    }
    // The order matters: the ticket is a local of the coroutine and is asked first, so the member
    // is not read once the ticket is out of date.
    if (!ticket.isCurrent() || m_isDisposed)
        co_return; // `this` may be gone
    if (failure) {
        m_errorMessage = AppLocalizations().lodingFailed() + u": "_s + panel::failureText(failure);
        m_notifier.publish();
        co_return;
    }
    found(websiteId);
}

} // namespace orv
