#include "screens/panel/chat/CustomerServiceViewModel.h"

#include "l10n/AppLocalizations.h"
#include "model/RecordCodec.h"
#include "screens/panel/chat/ChatRules.h"
#include "services/ConfigService.h"
#include "services/ScreenSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace orv {

using namespace Qt::StringLiterals;

namespace {
Json jsonOf(const QVariantMap& map)
{
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    return Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
}
} // namespace

CustomerServiceViewModel::CustomerServiceViewModel(QObject* parent) : QObject(parent) {}

CustomerServiceViewModel::~CustomerServiceViewModel() = default;

void CustomerServiceViewModel::setUserInfo(const QVariantMap& map)
{
    m_userInfoMap = map;
    m_userInfo = map.isEmpty() ? std::nullopt : std::optional<UserInfo>(safeFromJson<UserInfo>(jsonOf(map)));
    emit changed();
}

void CustomerServiceViewModel::setSubscribeInfo(const QVariantMap& map)
{
    m_subscribeInfoMap = map;
    if (map.isEmpty()) {
        m_subscribeInfo.reset();
    } else {
        try {
            m_subscribeInfo = SubscribeInfo::fromJson(jsonOf(map));
        } catch (...) {
            m_subscribeInfo.reset(); // a record that cannot be read sends no subscription values
        }
    }
    emit changed();
}

QString CustomerServiceViewModel::nickname() const
{
    return m_userInfo ? m_userInfo->email : u"用户"_s;
}

QString CustomerServiceViewModel::sessionData() const
{
    return QString::fromStdString(chat::sessionData(m_subscribeInfo).dump());
}

void CustomerServiceViewModel::start()
{
    panel::detach(initCrisp());
}

void CustomerServiceViewModel::retry()
{
    panel::detach(initCrisp());
}

void CustomerServiceViewModel::dispose()
{
    m_isDisposed = true;
}

void CustomerServiceViewModel::found(const QString& websiteId)
{
    m_crispWebsiteId = websiteId;
    m_errorMessage.reset();
    emit changed();
}

QCoro::Task<> CustomerServiceViewModel::initCrisp()
{
    if (m_isDisposed)
        co_return;
    if (const auto& cached = ConfigService::cachedRemoteConfig; cached && !cached->crisp.isEmpty()) {
        found(cached->crisp);
        co_return;
    }
    const FetchGuard::Ticket ticket = m_fetch.begin();
    QString websiteId;
    std::exception_ptr failure;
    try {
        const RemoteConfig config = co_await configService().fetchConfig();
        if (config.crisp.isEmpty())
            throw std::runtime_error(AppLocalizations().noFoundSubscription().toStdString());
        websiteId = config.crisp;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ticket.isCurrent() || m_isDisposed)
        co_return; // `this` may be gone
    if (failure) {
        m_errorMessage = AppLocalizations().lodingFailed() + u": "_s + panel::failureText(failure);
        emit changed();
        co_return;
    }
    found(websiteId);
}

} // namespace orv
