// The core's end of the link: bytes cut into lines (with a small line limit, so that oversized
// lines are met often), and each line handed to a fresh core service, whose every request
// handler runs whole: profiles applied from the scratch home folder, listeners opened, delay
// tests and downloads dialled, all inside the loopback-only sandbox (CoreSandbox.cpp). The
// requests are served one after another, each until it is answered or has failed, for a bounded
// time in all; then the service is stopped and dropped with all it opened, so ports and timers
// never reach the next input. Every reply must be a JSON object that names its method and id.

#include "CoreSandbox.h"

#include "base/BoundedJson.h"
#include "base/LineFramer.h"
#include "service/CoreService.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// How long the handlers of one input may run in all; a delay test through a proxy that accepts and
// says nothing would otherwise wait for its whole time-out.
constexpr auto budget = std::chrono::milliseconds(250);

// The home folder a request names is taken inside the scratch folder, so the files the core
// writes there (downloads, provider folders) never land anywhere else.
std::string confined(std::string_view line)
{
    if (line.find("initClash") == std::string_view::npos)
        return std::string(line);
    // Read as the core reads it: a deep value is not copied or written here either.
    tarnvik::BoundedJson<Json> parsed;
    try {
        parsed = tarnvik::parseBoundedJson<Json>(line);
    } catch (const Json::exception&) {
        return std::string(line);
    }
    Json& request = parsed.value;
    if (parsed.tooDeep || !request.is_object())
        return std::string(line);
    const auto data = request.find("data");
    if (data == request.end() || !data->is_string())
        return std::string(line);
    const std::string path = data->get<std::string>();
    if (path.empty() || path.front() != '/')
        return std::string(line);
    std::filesystem::path inside(coreSandboxHome());
    for (const auto& part : std::filesystem::path(path).lexically_normal()) {
        if (part != "/" && part != ".." && !part.empty())
            inside /= part;
    }
    *data = inside.string();
    return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void checkReply(const std::string& line)
{
    const Json reply = Json::parse(line, nullptr, false);
    if (!reply.is_object() || !reply.contains("method") || !reply.contains("id") || !reply.contains("data"))
        std::abort();
}

void serve(const std::vector<std::string>& lines)
{
    boost::asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO);
    {
        // Work on the helper thread holds no work of this context: without a guard, the context
        // would count as done (and stop) while a request still waits for it.
        const auto guard = boost::asio::make_work_guard(io);
        tarnvik::CoreService service(io.get_executor());
        std::size_t replies = 0;
        service.setEventWriter([](std::string line, bool) {
            if (!Json::accept(line))
                std::abort();
        });
        // One request at a time, each answered (or failed) before the next, as the client
        // waits for the replies that the next step needs; the whole input has a bounded time.
        const auto deadline = std::chrono::steady_clock::now() + budget;
        for (const std::string& line : lines) {
            service.handleLine(confined(line), [&](std::string reply) {
                checkReply(reply);
                ++replies;
            });
            io.poll();
            while (service.requestsInFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
                io.run_one_for(std::chrono::milliseconds(5));
                io.poll();
            }
        }
        if (replies > lines.size())
            std::abort();
        service.stop();
        io.poll();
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
    constexpr std::size_t limit = 2048;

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
    }
    serve(lines);
    return 0;
}
