#include "bridge/LineFramer.h"

namespace orv {

QStringList LineFramer::feed(QByteArrayView bytes)
{
    const QString text = m_decoder.decode(bytes);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        if (c == u'\n' && m_afterCr && i == start && m_partial.isEmpty()) {
            // The LF of a CRLF whose CR ended the previous line.
            m_afterCr = false;
            start = i + 1;
            continue;
        }
        m_partial += QStringView(text).mid(start, i - start);
        lines.append(std::move(m_partial));
        m_partial.clear();
        m_afterCr = c == u'\r';
        start = i + 1;
    }
    if (start < n) {
        m_partial += QStringView(text).mid(start);
        m_afterCr = false;
    }
    return lines;
}

std::optional<QString> LineFramer::finish()
{
    if (m_partial.isEmpty())
        return std::nullopt;
    QString last = std::move(m_partial);
    m_partial.clear();
    m_afterCr = false;
    return last;
}

} // namespace orv
