#pragma once

// The live-chat page's rules without a web view: the session values handed to the chat, the
// setup script run in the chat page after each load, the bridge bootstrap, and which origins
// the web view may talk to.

#include "model/Json.h"
#include "screens/panel/chat/ChatWire.h"
#include "services/PanelRecords.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace orv::chat {

// The name of the platform this client runs on, as the chat's session values carry it.
QString platformName();

// The local date yyyy-MM-dd of an expiry in Unix seconds; the catalog's noExpired without one.
QString formatExpiredAt(std::optional<qint64> expiredAt);
// Bytes as gigabytes with exactly two decimals and " GB".
QString formatTraffic(qint64 bytes);

// "platform", then, with a subscription, "plan_name", "expired_at", "transfer_enable" and
// "used_traffic", in this order.
Json sessionData(const std::optional<SubscribeInfo>& subscribeInfo);

struct ChatUser {
    QString websiteId;
    QString nickname;
    QString email;
    Json sessionData = Json::object();
};

// The object the page's "UploadInfo" handler answers, as JSON text.
QString uploadInfo(const ChatUser& user);

// A JavaScript literal of the value: JSON with every non-ASCII character escaped, so no line
// separator or other character can end it early inside script source.
QString scriptLiteral(const Json& value);

// The setup script run in the chat page after each completed load: the runtime configuration,
// the loader, the user's e-mail, nickname and session values, and the agent-message listener.
// Every value reaches the script as one literal built by scriptLiteral.
QString setupScript(const ChatUser& user, const QUrl& loaderUrl);

// The bridge the page reaches the application's handlers through: window.orvaneChat.callHandler
// (name, ...arguments) answers a promise of the handler's answer. The channel's "chat" object
// takes call(id, name, arguments) and answers each id once through its answered(id, answer)
// signal, so an answer may come from another process. Runs after Qt's web-channel client,
// which the web view supplies.
QString bridgeScript();

} // namespace orv::chat
