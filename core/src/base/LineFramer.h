#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarnvik {

// Cuts a byte stream into lines. A line ends at LF, CR LF or a lone CR; bytes are kept
// as they come, so a multi-byte character split across reads is joined before anyone
// decodes it. A line longer than the limit is dropped whole (up to its terminator) and
// reported once, so one runaway sender cannot grow memory without bound.
class LineFramer {
public:
    using LineHandler = std::function<void(std::string_view line)>;
    using OversizeHandler = std::function<void(std::size_t droppedBytes)>;

    static constexpr std::size_t defaultLimit = 64u * 1024u * 1024u;

    explicit LineFramer(std::size_t limit = defaultLimit) : m_limit(limit) {}

    void feed(std::string_view bytes, const LineHandler& onLine, const OversizeHandler& onOversize);
    // The text after the last terminator when the stream ends is a last line.
    void finish(const LineHandler& onLine, const OversizeHandler& onOversize);

private:
    void endLine(const LineHandler& onLine, const OversizeHandler& onOversize);

    std::size_t m_limit;
    std::string m_pending;
    bool m_discarding = false;
    std::size_t m_discarded = 0;
};

} // namespace tarnvik
