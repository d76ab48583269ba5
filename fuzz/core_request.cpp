// The core's end of the link: bytes cut into lines (with a small line limit, so that oversized
// lines are met often), each line read as a request, and the parameter records the requests
// carry decoded as their handlers do.

#include "../core/src/ConfigOverrides.h"
#include "../core/src/LineFramer.h"
#include "../core/src/RequestLine.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void handle(std::string_view line)
{
    const auto request = tarnvik::readRequestLine(line);
    if (!request || !request->data.is_string())
        return;
    const std::string& text = request->data.get_ref<const std::string&>();
    try {
        (void)tarnvik::parseUpdateConfig(text);
    } catch (const tarnvik::RequestError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the reads the rest arrives in.
    const std::size_t step = 1 + data[0] % 32;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    constexpr std::size_t limit = 512;

    std::vector<std::string> lines;
    std::vector<std::size_t> dropped;
    const auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
    const auto onOversize = [&](std::size_t bytes) { dropped.push_back(bytes); };
    tarnvik::LineFramer whole(limit);
    whole.feed(stream, onLine, onOversize);
    whole.finish(onLine, onOversize);

    const std::vector<std::string> wholeLines = std::exchange(lines, {});
    const std::vector<std::size_t> wholeDropped = std::exchange(dropped, {});
    tarnvik::LineFramer pieces(limit);
    for (std::size_t at = 0; at < stream.size(); at += step)
        pieces.feed(stream.substr(at, step), onLine, onOversize);
    pieces.finish(onLine, onOversize);
    // How the bytes were split between reads must change neither a line nor what is dropped.
    if (lines != wholeLines || dropped != wholeDropped)
        std::abort();
    for (const std::string& line : lines) {
        if (line.size() > limit)
            std::abort();
        handle(line);
    }
    return 0;
}
