#pragma once

// The request/reply protocol of the core link. Every request gets a unique id and waits in the
// pending table for the reply with that id; the wait ends by a time-out that yields a default
// value instead of an error. Replies whose method is `message` carry core events to
// ClashMessage. The transport (one line per request) is the subclass's.

#include "bridge/BridgeTexts.h"
#include "model/CoreMessages.h"
#include "model/Enums.h"
#include "model/Future.h"
#include "model/Json.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orv {

class ClashMessage;

// How the data of a reply is read.
enum class ReplyType { event, text, flag, any };
ReplyType replyTypeOf(ActionMethod method);

class ClashHandlerInterface {
public:
    using Pending = std::variant<Completer<QString>, Completer<bool>, Completer<JsonValue>>;
    using PendingMap = QHash<QString, Pending>;

    // `timers` times the requests out and outlives every request.
    ClashHandlerInterface(ClashMessage& messages, TimerSource& timers);
    virtual ~ClashHandlerInterface();
    ClashHandlerInterface(const ClashHandlerInterface&) = delete;
    ClashHandlerInterface& operator=(const ClashHandlerInterface&) = delete;

    // One request. Never fails: the reply, or at the time-out (30 s by default) onTimeout's
    // value, or the default value ("" for text, false for a flag, null otherwise).
    template <class T>
    Future<T> invoke(ActionMethod method, JsonValue data = {}, std::optional<Millis> timeout = std::nullopt,
                     std::function<T()> onTimeout = {});

    // Settles the waiting request of one reply; a reply that does not fit is logged by id.
    void handleResult(const ActionResult& result);

    // The requests waiting or within their clean-up grace, by id.
    const PendingMap& callbackCompleterMap() const { return m_state->pending; }

    // The core operations, one request each.
    Future<bool> init(const QString& homeDirPath);
    Future<bool> isInit();
    Future<bool> setState(const CoreState& state);
    Future<QString> validateConfig(const QString& data);
    Future<QString> updateConfig(const UpdateConfigParams& params);
    Future<QString> getProxies();
    Future<QString> changeProxy(const ChangeProxyParams& params);
    Future<QString> getTraffic();
    Future<QString> getTotalTraffic();
    void resetTraffic();
    Future<QString> asyncTestDelay(const QString& url, const QString& proxyName);
    Future<QString> getConnections();
    Future<bool> closeConnections();
    Future<bool> closeConnection(const QString& id);
    Future<QString> getExternalProviders();
    Future<QString> getExternalProvider(const QString& name);
    Future<QString> updateGeoData(const UpdateGeoDataParams& params);
    Future<bool> startListener();
    Future<bool> stopListener();
    void startLog();
    Future<bool> stopLog();
    Future<bool> forceGc();

    // The link's lifecycle.
    virtual QCoro::Task<bool> preload() = 0;
    virtual QCoro::Task<bool> shutdown() = 0;
    virtual QCoro::Task<bool> destroy() = 0;

    void setTexts(BridgeTexts texts) { m_texts = std::move(texts); }
    const BridgeTexts& texts() const { return m_texts; }

protected:
    // Writes one request line (without its line break); must not wait for the write.
    virtual void sendMessage(const QString& line) = 0;
    // The core went away: what it held is gone with it.
    void linkLost();

private:
    struct State {
        PendingMap pending;
        // Profile validations go to the core one at a time. The core holds one until it answers
        // or its caller's time is up, whichever comes first: a line the core dropped is never
        // answered, and must not keep every later check waiting. The id the core holds (empty:
        // none), and the ones waiting for it with their data.
        QString validating;
        QList<std::pair<QString, JsonValue>> waitingValidations;
    };
    // Waits for the reply with this id, until the time-out.
    template <class T> Future<T> expect(const QString& id, std::optional<Millis> timeout, std::function<T()> onTimeout);
    void send(ActionMethod method, const JsonValue& data, const JsonValue& defaultValue, const QString& id);
    // Ends the request `id` at once with the reason it was not sent.
    void refuse(ActionMethod method, const QString& id, qsizetype bytes);
    // Sends the oldest waiting validation whose caller still waits.
    void sendNextValidation();
    QString newId(ActionMethod method) const;
    std::function<QString()> noAnswer() const;

    ClashMessage& m_messages;
    TimerSource& m_timers;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    BridgeTexts m_texts;
};

namespace detail {
template <class T>
JsonValue defaultValueOf()
{
    if constexpr (std::is_same_v<T, QString>)
        return JsonValue(Json(""));
    else if constexpr (std::is_same_v<T, bool>)
        return JsonValue(Json(false));
    else
        return JsonValue();
}
template <class T>
T defaultResultOf()
{
    if constexpr (std::is_same_v<T, JsonValue>)
        return JsonValue();
    else
        return T{};
}
} // namespace detail

template <class T>
Future<T> ClashHandlerInterface::invoke(ActionMethod method, JsonValue data, std::optional<Millis> timeout,
                                        std::function<T()> onTimeout)
{
    const QString id = newId(method);
    auto future = expect<T>(id, timeout, std::move(onTimeout));
    send(method, data, detail::defaultValueOf<T>(), id);
    return future;
}

template <class T>
Future<T> ClashHandlerInterface::expect(const QString& id, std::optional<Millis> timeout, std::function<T()> onTimeout)
{
    static_assert(std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_same_v<T, JsonValue>);
    Completer<T> completer;
    m_state->pending.insert(id, Pending(completer));
    std::weak_ptr<State> state = m_state;
    auto future = CompleterExt::safeFuture<T>(
        completer, timeout,
        [state, id] {
            if (auto s = state.lock())
                s->pending.remove(id);
        },
        onTimeout ? std::move(onTimeout) : std::function<T()>([] { return detail::defaultResultOf<T>(); }), m_timers);
    return future;
}

} // namespace orv
