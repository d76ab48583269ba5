/*
 * Turns chunks of bytes into lines, carrying an unfinished line from one feed() to the next. Text
 * gathers in m_pending until a terminator sends it through endLine(); once the unfinished part
 * passes the limit, only its length is counted. finish() must follow the last feed(), or an
 * unterminated last line goes unreported.
 */
#include "base/LineFramer.h"

namespace tarnvik {

void LineFramer::feed(std::string_view bytes, const LineHandler& onLine, const OversizeHandler& onOversize)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        // CR LF yields an extra empty line, which readers skip like any blank line.
        if (m_discarding) {
            m_discarded += i - start;
        } else {
            m_pending.append(bytes.substr(start, i - start));
        }
        endLine(onLine, onOversize);
        start = i + 1;
    }
    const std::string_view rest = bytes.substr(start);
    if (m_discarding) {
        m_discarded += rest.size();
        return;
    }
    // With a limit of 4, "abc" then "de" makes 5, so the text is dropped; a following "f\n"
    // reports 6.
    if (m_pending.size() + rest.size() > m_limit) {
        m_discarding = true;
        m_discarded = m_pending.size() + rest.size();
        std::string().swap(m_pending);
        return;
    }
    m_pending.append(rest);
}

void LineFramer::finish(const LineHandler& onLine, const OversizeHandler& onOversize)
{
    if (m_discarding || !m_pending.empty())
        endLine(onLine, onOversize);
}

void LineFramer::endLine(const LineHandler& onLine, const OversizeHandler& onOversize)
{
    if (m_discarding) {
        m_discarding = false;
        onOversize(m_discarded);
        m_discarded = 0;
        return;
    }
    if (m_pending.size() > m_limit) {
        onOversize(m_pending.size());
        std::string().swap(m_pending);
        return;
    }
    // m_pending is empty before the handler runs, and the view it gets ends with this call.
    std::string line;
    line.swap(m_pending);
    onLine(line);
}

} // namespace tarnvik
