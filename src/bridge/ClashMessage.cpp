/*
 * Queues the core's event texts and hands them, decoded, to the listeners on a later turn of the
 * event loop. addMessage() schedules one deliver() for a whole burst, and deliver() passes each
 * text to dispatch(), which picks the callback by the message type. The queue and its flag have no
 * lock, so calls belong on the thread this object lives in.
 */
#include "bridge/ClashMessage.h"

#include "model/CommonPrint.h"
#include "model/Connection.h"
#include "model/CoreMessages.h"
#include "model/Log.h"

#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <exception>

namespace orv {

ClashMessage& ClashMessage::instance()
{
    static ClashMessage messages;
    return messages;
}

// The pointer is not owned: a listener has to be removed before it is destroyed.
void ClashMessage::addListener(AppMessageListener* listener)
{
    m_listeners.append(listener);
}

void ClashMessage::removeListener(AppMessageListener* listener)
{
    m_listeners.removeOne(listener);
}

void ClashMessage::addMessage(const QString& text)
{
    m_queue.append(text);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void ClashMessage::deliver()
{
    // Cleared before the listeners run, so a text they add schedules a turn of its own. Cleared
    // afterwards, that text would lie in the queue until another one came.
    m_scheduled = false;
    // Texts added while these are delivered wait for the next turn.
    const QStringList batch = std::exchange(m_queue, {});
    for (const QString& text : batch)
        dispatch(text);
}

void ClashMessage::dispatch(const QString& text)
{
    if (text.isEmpty())
        return;
    try {
        const std::string raw = text.toStdString();
        const AppMessage message = fromJson<AppMessage>(Json::parse(raw));
        const Json& data = message.data.get();
        switch (message.type) {
        case AppMessageType::log: {
            const Log log = fromJson<Log>(data);
            // Loops over a copy of the list, so a callback may add or remove listeners; the change
            // counts from the next event.
            for (auto* l : QList(m_listeners))
                l->onLog(log);
            break;
        }
        case AppMessageType::delay: {
            const Delay delay = fromJson<Delay>(data);
            for (auto* l : QList(m_listeners))
                l->onDelay(delay);
            break;
        }
        case AppMessageType::request: {
            const Connection connection = fromJson<Connection>(data);
            for (auto* l : QList(m_listeners))
                l->onRequest(connection);
            break;
        }
        case AppMessageType::loaded: {
            if (!data.is_string())
                throw JsonReadError("\"data\": expected a text");
            const auto& s = data.get_ref<const std::string&>();
            const QString name = QString::fromUtf8(s.data(), qsizetype(s.size()));
            for (auto* l : QList(m_listeners))
                l->onLoaded(name);
            break;
        }
        }
    } catch (const std::exception& e) {
        // An exception from a listener lands here as well: the remaining listeners miss this
        // event, but the later texts of the batch are still delivered.
        commonPrint().log(lcCoreLink(), QStringLiteral("Dropped a core event: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace orv
