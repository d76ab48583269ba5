#include "bridge/LineFramer.h"

#include <utility>

namespace orv {

QString LineFramer::decodeLine(const QByteArray& bytes)
{
    // Each line is decoded whole: a decoder carried from read to read would swallow the byte
    // after a malformed sequence cut at the end of a read. CR and LF never occur inside a UTF-8
    // sequence, so cutting the bytes first changes no character. A byte order mark is skipped at
    // the start of the stream only.
    QStringDecoder::Flags flags = QStringDecoder::Flag::Stateless;
    if (std::exchange(m_started, true))
        flags |= QStringDecoder::Flag::ConvertInitialBom;
    return QStringDecoder(QStringDecoder::Utf8, flags).decode(bytes);
}

void LineFramer::drop()
{
    QByteArray().swap(m_partial);
    m_discarding = false;
    ++m_dropped;
}

QStringList LineFramer::feed(QByteArrayView bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\n' && m_afterCr && i == start && m_partial.isEmpty() && !m_discarding) {
            // The LF of a CRLF whose CR ended the previous line.
            m_afterCr = false;
            start = i + 1;
            continue;
        }
        if (m_discarding || m_partial.size() + (i - start) > m_limit) {
            drop();
        } else {
            m_partial += bytes.sliced(start, i - start);
            lines.append(decodeLine(std::exchange(m_partial, {})));
        }
        m_afterCr = c == '\r';
        start = i + 1;
    }
    if (start < n) {
        m_afterCr = false;
        if (!m_discarding && m_partial.size() + (n - start) > m_limit) {
            // Nothing more of this line is kept; it is dropped at its terminator.
            QByteArray().swap(m_partial);
            m_discarding = true;
        } else if (!m_discarding) {
            m_partial += bytes.sliced(start);
        }
    }
    return lines;
}

std::optional<QString> LineFramer::finish()
{
    m_afterCr = false;
    if (m_discarding) {
        drop();
        return std::nullopt;
    }
    if (m_partial.isEmpty())
        return std::nullopt;
    QString last = decodeLine(std::exchange(m_partial, {}));
    if (last.isEmpty())
        return std::nullopt;
    return last;
}

} // namespace orv
