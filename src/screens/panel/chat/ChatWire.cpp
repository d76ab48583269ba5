/*
 * Compares web origins and turns messages into lines and back. A sender ends each message with a
 * newline through messageLine(). The receiver passes whatever chunks arrive to LineReader::feed(),
 * which keeps an unfinished line between calls, so one reader must serve one stream from its
 * start.
 */
#include "screens/panel/chat/ChatWire.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace orv::chat {

using namespace Qt::StringLiterals;

namespace {
int portOf(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.port(scheme == u"https"_s || scheme == u"wss"_s ? 443 : scheme == u"http"_s || scheme == u"ws"_s ? 80 : -1);
}
} // namespace

// An address without a host matches nothing, not even itself, so two equal file: addresses are
// refused.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && !a.scheme().isEmpty() && !a.host().isEmpty() && a.scheme() == b.scheme()
           && a.host() == b.host() && portOf(a) == portOf(b);
}

// The compact dump escapes line breaks inside strings, so the only raw newline is the one appended
// as the end mark.
QByteArray messageLine(const Json& message)
{
    // Text that is not UTF-8 becomes U+FFFD instead of failing the whole message.
    QByteArray line = QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    line.append('\n');
    return line;
}

std::vector<Json> LineReader::feed(QByteArrayView bytes)
{
    std::vector<Json> out;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
        bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
        // The length is checked before appending, which bounds the buffer: exactly 1048576 bytes
        // still pass, one more drops the line. It is counted once here, and the rest is skipped up
        // to its newline.
        if (!m_skipping && m_line.size() + part.size() > kMaxLine) {
            m_line.clear();
            m_skipping = true;
            ++m_refused;
        }
        if (!m_skipping)
            m_line.append(part);
        if (end < 0)
            break;
        // The newline ends the skipping, so the next line is read normally.
        if (std::exchange(m_skipping, false))
            continue;
        // The other side is a process of its own, and the web page it shows is outside input.
        Json message = tryParseJson(jsonBytes(m_line));
        m_line.clear();
        if (message.is_object() && message.contains("type") && message["type"].is_string())
            out.push_back(std::move(message));
        else
            ++m_refused;
    }
    return out;
}

QString stringOf(const Json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace orv::chat
