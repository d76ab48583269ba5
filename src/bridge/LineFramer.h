#pragma once

// Cuts the byte stream of the core link into lines. A line ends at LF, CRLF or a lone CR (also
// when the CR and the LF arrive in different reads); bytes are one continuous UTF-8 stream, so a
// character split between reads is joined, and a malformed sequence becomes U+FFFD. A line
// longer than the limit is dropped whole, up to its terminator, and counted: a runaway sender
// cannot grow the partial line without bound.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <optional>
#include <utility>

namespace orv {

// The longest line either side of the core link takes, in UTF-8 bytes without the terminator:
// the core drops a longer one without a word.
inline constexpr qsizetype kCoreLineLimit = qsizetype(64) * 1024 * 1024;

class LineFramer {
public:
    explicit LineFramer(qsizetype limit = kCoreLineLimit)
        : m_limit(limit)
    {
    }

    // The lines completed by these bytes, without their terminators.
    QStringList feed(QByteArrayView bytes);
    // The text after the last terminator, once the stream has ended; none when there is none.
    std::optional<QString> finish();
    // How many over-long lines were dropped since the last call.
    int takeDropped() { return std::exchange(m_dropped, 0); }

private:
    QString decodeLine(const QByteArray& bytes);
    void drop();

    qsizetype m_limit;
    QByteArray m_partial; // the bytes of the line not yet ended
    bool m_afterCr = false;
    bool m_started = false; // a line was decoded already
    bool m_discarding = false; // the line under way is over the limit
    int m_dropped = 0;
};

} // namespace orv
