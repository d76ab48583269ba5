// The core's download reader (geo data and rule providers) against a server that sends the
// input as its reply, in writes of any size, to every request (redirects lead back to it): the
// reply's head, chunked or sized bodies and their bounds, written to the temporary file as they
// come. Whatever the reply, the download ends with "" or a reason, within its own deadline, and
// leaves no temporary file behind; the target file exists only after a download that succeeded.
// Runs in the loopback-only sandbox (CoreSandbox.cpp): a redirect elsewhere reaches no one.

#include "CoreSandbox.h"

#include "rules/GeoDownload.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Small bounds, so that each of them is met often.
constexpr tarnvik::DownloadLimits limits { 256 * 1024, std::chrono::seconds(2) };

asio::awaitable<void> serve(tcp::acceptor& acceptor, std::string_view reply, std::size_t step)
{
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
        char request[4096];
        (void)co_await socket.async_read_some(asio::buffer(request), asio::as_tuple(asio::use_awaitable));
        for (std::size_t at = 0; at < reply.size(); at += step) {
            auto [wec, n] = co_await asio::async_write(
                socket, asio::buffer(reply.substr(at, step)), asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (wec)
                break;
        }
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        // Until the reader is done with it, so that what was sent is not cut off by a reset.
        char drain[256];
        (void)co_await socket.async_read_some(asio::buffer(drain), asio::as_tuple(asio::use_awaitable));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Writes of a few bytes, or of kilobytes; at most a few hundred of them, or a large input
    // would take longer to send than the download may.
    const std::size_t step
        = std::max<std::size_t>(data[0] < 128 ? 1 + data[0] : (data[0] - 127) * 1024u, reply.size() / 256);
    const std::filesystem::path folder = std::filesystem::path(coreSandboxHome()) / "downloads";
    std::filesystem::create_directories(folder);
    const auto target = folder / "file";
    std::filesystem::remove(target);

    // One event loop for every input: its resolver thread is started once.
    static asio::io_context io;
    io.restart();
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::string url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/file";
    asio::co_spawn(io, serve(acceptor, reply, step), asio::detached);
    std::optional<std::string> result;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            result = co_await tarnvik::downloadFile(url, target, "fuzz", std::make_shared<const tarnvik::NetSettings>(),
                limits, [](const std::filesystem::path&) { return std::string(); });
            acceptor.close();
        },
        // Nothing may leave the download but its answer.
        [](std::exception_ptr e) {
            if (e)
                std::rethrow_exception(e);
        });
    io.run_for(limits.deadline + std::chrono::seconds(3));
    if (!result)
        std::abort(); // the download outlived its deadline
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path() != target || !result->empty())
            std::abort(); // a temporary file left behind, or a file from a failed download
    }
    return 0;
}
