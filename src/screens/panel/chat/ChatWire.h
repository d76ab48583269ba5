#pragma once

// What the chat widget and its web-view process share, compiled into both: the origin rule and
// the line protocol between them. Each message is one JSON object on one line, with a "type".
// Nothing here needs more than QtCore and the JSON library.

#include "model/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <optional>
#include <vector>

namespace orv::chat {

// Same scheme, host and port (default ports filled in).
bool sameOrigin(const QUrl& a, const QUrl& b);

// The longest line either side accepts; the largest message (the setup script) is far shorter.
inline constexpr qsizetype kMaxLine = 1 << 20;

// One message as a line, newline included.
QByteArray messageLine(const Json& message);

// Splits what arrives on the link into messages. A line longer than kMaxLine, one that is not
// JSON (or nested deeper than the JSON reader takes) or one that is not an object with a string
// "type" is dropped and counted; nothing of its content is kept.
class LineReader {
public:
    std::vector<Json> feed(QByteArrayView bytes);
    // Dropped since the last call.
    int takeRefused() { return std::exchange(m_refused, 0); }

private:
    QByteArray m_line;
    bool m_skipping = false; // inside a line already too long
    int m_refused = 0;
};

// A string member of a message, empty when missing or of another type.
QString stringOf(const Json& message, const char* key);

} // namespace orv::chat
