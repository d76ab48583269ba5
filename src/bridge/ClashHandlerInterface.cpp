/*
 * Turns each typed core operation into one line of JSON and matches the replies to the futures
 * handed out. A request enters the pending table under a fresh id before its line goes to the
 * subclass's sendMessage(), because refuse() may have to settle it within the same call. Later
 * handleResult() finds the entry by id and completes it if the data has a fitting JSON type.
 * Validations first pass through a queue in the shared State, which moves on after a reply, a
 * time-out, a refusal or a lost link.
 */
#include "bridge/ClashHandlerInterface.h"

#include "bridge/ClashMessage.h"
#include "bridge/LineFramer.h"
#include "model/CommonPrint.h"
#include "model/Other.h"

#include <nlohmann/json.hpp>

namespace orv {

namespace {

using namespace std::chrono_literals;

QString textOf(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Thrown inside handleResult for a reply that cannot settle its request.
struct Unfit {};

} // namespace

// Picks the JSON type that handleResult() accepts for a method: a string for text, a boolean for
// flag. Methods not listed, such as stopLog and forceGc, fall to any, where the type of the
// waiting completer alone decides.
ReplyType replyTypeOf(ActionMethod method)
{
    switch (method) {
    case ActionMethod::message: return ReplyType::event;
    case ActionMethod::initClash:
    case ActionMethod::getIsInit:
    case ActionMethod::shutdown:
    case ActionMethod::resetTraffic:
    case ActionMethod::closeConnections:
    case ActionMethod::closeConnection:
    case ActionMethod::startListener:
    case ActionMethod::stopListener:
    case ActionMethod::setState: return ReplyType::flag;
    case ActionMethod::validateConfig:
    case ActionMethod::updateConfig:
    case ActionMethod::getProxies:
    case ActionMethod::changeProxy:
    case ActionMethod::getTraffic:
    case ActionMethod::getTotalTraffic:
    case ActionMethod::asyncTestDelay:
    case ActionMethod::getConnections:
    case ActionMethod::getExternalProviders:
    case ActionMethod::getExternalProvider:
    case ActionMethod::updateGeoData:
    case ActionMethod::updateExternalProvider:
    case ActionMethod::sideLoadExternalProvider:
    case ActionMethod::getCountryCode:
    case ActionMethod::getMemory: return ReplyType::text;
    default: return ReplyType::any;
    }
}

ClashHandlerInterface::ClashHandlerInterface(ClashMessage& messages, TimerSource& timers)
    : m_messages(messages)
    , m_timers(timers)
{
}

ClashHandlerInterface::~ClashHandlerInterface() = default;

// The id is the key in the pending table. The method's name in front lets the log line for an
// unusable reply show what was asked.
QString ClashHandlerInterface::newId(ActionMethod method) const
{
    const auto name = enumName(method);
    return QString::fromLatin1(name.data(), qsizetype(name.size())) + u'#' + Other::id();
}

void ClashHandlerInterface::send(ActionMethod method, const JsonValue& data, const JsonValue& defaultValue,
                                 const QString& id)
{
    const QString line = actionLine(Action { .method = method, .data = data, .defaultValue = defaultValue, .id = id });
    // A UTF-8 byte per character at least, three at most: only a long line is measured.
    if (line.size() > kCoreLineLimit / 3) {
        // Only the exact byte count refuses a line. With a limit of 30 bytes, a line of 11
        // characters is measured: it passes at 11 bytes if all are ASCII and is refused at 33 if
        // each takes three.
        if (const qsizetype bytes = line.toUtf8().size(); bytes > kCoreLineLimit) {
            refuse(method, id, bytes);
            return;
        }
    }
    sendMessage(line);
}

// The core drops a line over its limit without a reply: the request would only wait for its
// time-out, and a profile check would hold up every later one meanwhile.
void ClashHandlerInterface::refuse(ActionMethod method, const QString& id, qsizetype bytes)
{
    const std::shared_ptr<State> state = m_state;
    const auto name = enumName(method);
    commonPrint().log(lcCoreLink(),
        QStringLiteral("Not sent: a %1 request of %2 MiB, over the core's %3 MiB")
            .arg(QString::fromLatin1(name.data(), qsizetype(name.size())))
            .arg(bytes / (1024 * 1024))
            .arg(kCoreLineLimit / (1024 * 1024)));
    // Cleared before the call at the end, which would otherwise return at once and leave the queue
    // standing.
    if (state->validating == id)
        state->validating.clear();
    if (const auto it = state->pending.find(id); it != state->pending.end()) {
        // A copy, since complete() may resume the caller, whose new requests can move the entries
        // of the hash. Copies of a completer share one outcome, so the caller's future is still
        // settled.
        const Pending entry = *it;
        const QString reason = m_texts.coreRequestTooLarge();
        std::visit(
            [&reason](const auto& completer) {
                using C = std::decay_t<decltype(completer)>;
                // Of the three kinds, only a text can carry the reason; a flag ends as false and
                // an untyped request as null.
                if constexpr (std::is_same_v<C, Completer<QString>>)
                    completer.complete(reason);
                else if constexpr (std::is_same_v<C, Completer<bool>>)
                    completer.complete(false);
                else
                    completer.complete(JsonValue());
            },
            entry);
    }
    // Recursion when the refused line was itself a validation: if A is too long and B waits, A
    // ends with the reason and B is sent. While the core still holds another validation, this does
    // nothing.
    sendNextValidation();
}

void ClashHandlerInterface::handleResult(const ActionResult& result)
{
    Pending* entry = nullptr;
    if (result.id) {
        const auto it = m_state->pending.find(*result.id);
        if (it != m_state->pending.end())
            entry = &*it;
    }
    const Json& data = result.data.get();
    // The core is done with the validation it held, whether or not anyone still waits for it.
    if (result.method == ActionMethod::validateConfig && result.id && *result.id == m_state->validating) {
        // Done ahead of the type checks below, so a validation reply with unusable data frees the
        // queue too.
        m_state->validating.clear();
        sendNextValidation();
    }
    // The type checks throw before complete(), so a reply of the wrong type leaves its request
    // open, to be settled by a fitting reply or by the time-out.
    try {
        const ReplyType type = replyTypeOf(result.method);
        if (type == ReplyType::event) {
            if (!data.is_string())
                throw Unfit{};
            // This only queues the text; the listeners run on a later turn of the event loop, not
            // inside this call.
            m_messages.addMessage(textOf(data.get_ref<const std::string&>()));
        }
        // Events that no request waits for and replies that come after the clean-up end here,
        // without a log entry.
        if (!entry)
            return;
        std::visit(
            [&](auto& completer) {
                using C = std::decay_t<decltype(completer)>;
                if (completer.isCompleted())
                    throw Unfit{}; // a second reply for the same id
                if constexpr (std::is_same_v<C, Completer<JsonValue>>) {
                    if (type == ReplyType::text && !data.is_string())
                        throw Unfit{};
                    if (type == ReplyType::flag && !data.is_boolean())
                        throw Unfit{};
                    // The data of an event has gone to the listeners, so a request waiting under
                    // its id learns only that it arrived.
                    completer.complete(type == ReplyType::event ? JsonValue(Json(true)) : result.data);
                } else if constexpr (std::is_same_v<C, Completer<bool>>) {
                    if (type == ReplyType::event)
                        completer.complete(true);
                    else if ((type == ReplyType::flag || type == ReplyType::any) && data.is_boolean())
                        completer.complete(data.get<bool>());
                    else
                        throw Unfit{};
                } else {
                    // For updateConfig, a reply of "" completes with an empty text, while false or
                    // null is unfit and leaves the caller to its time-out.
                    if ((type == ReplyType::text || type == ReplyType::any) && data.is_string())
                        completer.complete(textOf(data.get_ref<const std::string&>()));
                    else
                        throw Unfit{};
                }
            },
            *entry);
        // The waiter has its copy. The entry stays until its clean-up to tell a second reply
        // apart, without the answer: a group list of megabytes would otherwise be held for every
        // request of the last few seconds. Looked up again, as the waiter may have sent more.
        if (const auto it = m_state->pending.find(*result.id); it != m_state->pending.end()) {
            std::visit(
                [](auto& completer) {
                    using C = std::decay_t<decltype(completer)>;
                    C answered;
                    if constexpr (std::is_same_v<C, Completer<JsonValue>>)
                        answered.complete(JsonValue());
                    else
                        answered.complete({});
                    // Replaces only the handle in the table; the waiter's future stays with the
                    // old completer. The new one is already completed, so a second reply still
                    // fails the isCompleted() check.
                    completer = answered;
                },
                *it);
        }
    } catch (...) {
        // Exceptions from the block above stop here, so one bad reply does not break off the
        // transport's loop over the remaining lines.
        commonPrint().log(
            lcCoreLink(), QStringLiteral("Unusable core reply: ") + result.id.value_or(QStringLiteral("(no id)")));
    }
}

// The returned function holds its own copy of the texts: it works after this object is gone, and a
// later setTexts() does not change the wording of requests already made.
std::function<QString()> ClashHandlerInterface::noAnswer() const
{
    // An empty text means "accepted" to the callers of these requests, so a silent core must
    // not produce one.
    return [texts = m_texts] { return texts.coreNoAnswer(); };
}

Future<bool> ClashHandlerInterface::init(const QString& homeDirPath)
{
    // A result of false covers a core that answered false, one that stayed silent until the
    // time-out, and a line too long to send.
    return invoke<bool>(ActionMethod::initClash, actionData(homeDirPath));
}

Future<bool> ClashHandlerInterface::isInit()
{
    return invoke<bool>(ActionMethod::getIsInit);
}

Future<bool> ClashHandlerInterface::setState(const CoreState& state)
{
    return invoke<bool>(ActionMethod::setState, actionData(paramsText(state)));
}

// Does not use invoke(), as the line may have to wait for its turn. The caller's time runs from
// this call, so waiting in the queue counts towards the time-out.
Future<QString> ClashHandlerInterface::validateConfig(const QString& data)
{
    const QString id = newId(ActionMethod::validateConfig);
    // The State belongs to this object, so lock() tells the timer's callback whether the object is
    // still there before it uses `this`.
    const std::weak_ptr<State> weak = m_state;
    auto timedOut = [this, weak, id, answer = noAnswer()] {
        // Its caller has stopped waiting: the core is no longer taken to hold it.
        if (const auto state = weak.lock(); state && state->validating == id) {
            // Reached only for the validation the core holds; one that times out in the queue must
            // not release another's turn.
            state->validating.clear();
            sendNextValidation();
        }
        return answer();
    };
    // Has to come before the queueing, because sendNextValidation() discards ids that are missing
    // from the pending table.
    auto future = expect<QString>(id, std::nullopt, timedOut);
    m_state->waitingValidations.append({ id, actionData(data) });
    if (m_state->validating.isEmpty())
        sendNextValidation();
    return future;
}

void ClashHandlerInterface::sendNextValidation()
{
    // A caller resumed meanwhile may have sent one already.
    if (!m_state->validating.isEmpty())
        return;
    while (!m_state->waitingValidations.isEmpty()) {
        // Taken out of the list before the send, since send() can come back here through refuse()
        // and change the list.
        auto [id, data] = m_state->waitingValidations.takeFirst();
        if (!m_state->pending.contains(id))
            continue; // its caller stopped waiting before the core was free
        // Set before send(), because refuse() frees the turn by comparing this id. Set afterwards,
        // a profile too long to send would be marked as held by the core.
        m_state->validating = id;
        send(ActionMethod::validateConfig, data, detail::defaultValueOf<QString>(), id);
        return;
    }
}

// Requests already sent stay in the pending table and end by their time-outs. The next validation
// is sent at once; ClashService has dropped its socket by then, so the line waits in its outbox
// for the next connection.
void ClashHandlerInterface::linkLost()
{
    m_state->validating.clear();
    sendNextValidation();
}

Future<QString> ClashHandlerInterface::updateConfig(const UpdateConfigParams& params)
{
    return invoke<QString>(ActionMethod::updateConfig, actionData(paramsText(params)), 120s, noAnswer());
}

Future<QString> ClashHandlerInterface::getProxies()
{
    // Without noAnswer(), five seconds of silence end in an empty text, which the caller has to
    // tell apart from a group list.
    return invoke<QString>(ActionMethod::getProxies, {}, 5s);
}

Future<QString> ClashHandlerInterface::changeProxy(const ChangeProxyParams& params)
{
    return invoke<QString>(ActionMethod::changeProxy, actionData(paramsText(params)));
}

Future<QString> ClashHandlerInterface::getTraffic()
{
    return invoke<QString>(ActionMethod::getTraffic);
}

Future<QString> ClashHandlerInterface::getTotalTraffic()
{
    return invoke<QString>(ActionMethod::getTotalTraffic);
}

void ClashHandlerInterface::resetTraffic()
{
    // The future is dropped but the entry still waits in the table, so a reply that is not a
    // boolean is logged.
    invoke<JsonValue>(ActionMethod::resetTraffic);
}

Future<QString> ClashHandlerInterface::asyncTestDelay(const QString& url, const QString& proxyName)
{
    Json args = Json::object();
    args["proxy-name"] = proxyName.toStdString();
    args["timeout"] = 5000;
    args["test-url"] = url.toStdString();
    // Silence for 6 s yields the JSON of a Delay with value -1 and the same name and url, so the
    // caller can decode it as it would an answer.
    return invoke<QString>(ActionMethod::asyncTestDelay, actionData(textOf(args.dump())), 6s, [url, proxyName] {
        return textOf(toJson(Delay{.name = proxyName, .url = url, .value = -1}).dump());
    });
}

Future<QString> ClashHandlerInterface::getConnections()
{
    return invoke<QString>(ActionMethod::getConnections);
}

Future<bool> ClashHandlerInterface::closeConnections()
{
    return invoke<bool>(ActionMethod::closeConnections);
}

Future<bool> ClashHandlerInterface::closeConnection(const QString& id)
{
    return invoke<bool>(ActionMethod::closeConnection, actionData(id));
}

Future<QString> ClashHandlerInterface::getExternalProviders()
{
    return invoke<QString>(ActionMethod::getExternalProviders);
}

Future<QString> ClashHandlerInterface::getExternalProvider(const QString& name)
{
    return invoke<QString>(ActionMethod::getExternalProvider, actionData(name));
}

Future<QString> ClashHandlerInterface::updateGeoData(const UpdateGeoDataParams& params)
{
    return invoke<QString>(ActionMethod::updateGeoData, actionData(paramsText(params)), 60s, noAnswer());
}

Future<bool> ClashHandlerInterface::startListener()
{
    return invoke<bool>(ActionMethod::startListener);
}

Future<bool> ClashHandlerInterface::stopListener()
{
    return invoke<bool>(ActionMethod::stopListener);
}

void ClashHandlerInterface::startLog()
{
    // The reply type here is any and the completer untyped, so whatever data comes back settles
    // the request.
    invoke<JsonValue>(ActionMethod::startLog);
}

Future<bool> ClashHandlerInterface::stopLog()
{
    // Unlike startLog(), this waits for a boolean; a reply with other data is logged and the
    // result becomes false at the time-out.
    return invoke<bool>(ActionMethod::stopLog);
}

Future<bool> ClashHandlerInterface::forceGc()
{
    return invoke<bool>(ActionMethod::forceGc);
}

} // namespace orv
