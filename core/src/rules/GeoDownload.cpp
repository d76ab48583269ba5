/*
 * Downloads a file over HTTP or HTTPS into a temporary file and puts it in place of the target
 * only when it is complete and accepted. downloadFile runs the redirect loop: each hop goes
 * through parseUrl, then fetch, which resolves and connects, then exchange, which sends the
 * request and streams a 200 body to disk. One deadline, set at the start, covers all hops, and
 * each network step also has a shorter limit of its own. Network code reports trouble by throwing;
 * downloadFile turns that into the returned text. The temporary file belongs to a guard in
 * downloadFile until finish takes it over.
 */
#include "rules/GeoDownload.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace tarnvik {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

namespace {

// The status line, each header line and the header block have to fit in maxHeader (the parser
// keeps a head whole); a chunk-size line and the trailers in maxLine, as the read buffer holds no
// more. The body is bounded by the kind's limit, whether its length is given or it comes in
// chunks, and passes through a buffer of bodyPiece bytes on its way to the file.
constexpr std::size_t maxHeader = 32 * 1024;
constexpr std::size_t maxLine = 64 * 1024;
// Applied by a chunk callback in exchange to each chunk's extensions, apart from the general line
// bound.
constexpr std::size_t maxChunkExtensions = 1024;
// The first request is not a redirect, so up to six requests can be made.
constexpr int maxRedirects = 5;
constexpr auto stepTimeout = std::chrono::seconds(25);
constexpr std::size_t bodyPiece = 64 * 1024;

using Clock = std::chrono::steady_clock;

// As parseUrl fills it, host has no IPv6 brackets, port is a decimal number from 1 to 65535, and
// target begins with "/" and has no fragment.
struct Url {
    bool tls = false;
    std::string host;
    std::string port;
    std::string target;
};

std::optional<Url> parseUrl(const std::string& text)
{
    Url url;
    std::string rest;
    if (text.rfind("https://", 0) == 0) {
        url.tls = true;
        rest = text.substr(8);
    } else if (text.rfind("http://", 0) == 0) {
        rest = text.substr(7);
    } else {
        return std::nullopt;
    }
    const auto slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    url.target = slash == std::string::npos ? "/" : rest.substr(slash);
    // A fragment is meant for the client and is not sent to the server.
    if (const auto hash = url.target.find('#'); hash != std::string::npos)
        url.target.erase(hash);
    if (url.target.empty() || url.target[0] != '/')
        url.target.insert(0, "/");
    if (authority.find('@') != std::string::npos)
        return std::nullopt; // credentials in a download URL are not supported
    // An IPv6 literal has colons of its own, so the port is looked for only behind the closing
    // bracket: "[::1]:8080" gives host "::1" and port "8080".
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        url.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            url.port = authority.substr(close + 2);
    } else {
        const auto colon = authority.rfind(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            url.port = authority.substr(colon + 1);
    }
    if (url.port.empty())
        url.port = url.tls ? "443" : "80";
    // The length and digit tests come before std::stoul, which would throw on text that is not a
    // number. With at most five digits it cannot overflow either, and fetch relies on this range
    // when it narrows the port to 16 bits.
    if (url.host.empty() || url.port.empty() || url.port.size() > 5
        || url.port.find_first_not_of("0123456789") != std::string::npos || std::stoul(url.port) == 0
        || std::stoul(url.port) > 65535)
        return std::nullopt;
    return url;
}

std::string resolveLocation(const Url& base, const std::string& location)
{
    if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0)
        return location;
    // Brackets go back around an IPv6 host, as parseUrl removed them and would otherwise take part
    // of the address for the port.
    const std::string origin = std::string(base.tls ? "https://" : "http://") +
                               (base.host.find(':') != std::string::npos ? "[" + base.host + "]" : base.host) + ":" +
                               base.port;
    if (location.rfind("//", 0) == 0)
        return std::string(base.tls ? "https:" : "http:") + location;
    if (!location.empty() && location[0] == '/')
        return origin + location;
    // The base target begins with "/", so rfind finds a slash and dir keeps it as its last
    // character.
    const auto dir = base.target.substr(0, base.target.rfind('/') + 1);
    return origin + dir + location;
}

struct Response {
    unsigned status = 0;
    std::string location;
    std::uint64_t bodyBytes = 0; // of a 200 reply, written to the file
};

// The download's file, open for writing from the start at every hop.
struct BodyFile {
    int fd = -1;
    std::string name; // for error texts

    // Both steps are needed: truncating alone leaves the write position where it was, and later
    // bytes would land behind a gap of zeros.
    void rewind()
    {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
    }
    void write(const char* data, std::size_t size)
    {
        // A single write may take only part of the data, so the loop advances by what was taken.
        // An interrupted call is tried again and is not an error.
        while (size > 0) {
            const auto n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
};

// A step may take stepTimeout, but never beyond the download's own deadline.
Clock::time_point stepEnd(Clock::time_point deadline, Clock::duration step = stepTimeout)
{
    // With 10 s left until the deadline, a 25 s step gets 10 s; with 60 s left it gets its full 25
    // s.
    return std::min(Clock::now() + step, deadline);
}

// Sends one GET and reads the reply. stream carries the bytes and timed is the TCP layer that owns
// the timer: for plain HTTP they are the same object, for TLS timed lies beneath stream. Failures
// leave as exceptions, with the file possibly half written.
template <typename Stream>
asio::awaitable<Response> exchange(Stream& stream, beast::tcp_stream& timed, const Url& url, const std::string& ua,
                                   const DownloadLimits& limits, Clock::time_point deadline, BodyFile& file)
{
    http::request<http::empty_body> request{http::verb::get, url.target, 11};
    request.set(http::field::host, url.host);
    request.set(http::field::user_agent, ua);
    request.set(http::field::accept, "*/*");
    request.set(http::field::connection, "close");
    timed.expires_at(stepEnd(deadline));
    co_await http::async_write(stream, request, asio::use_awaitable);

    beast::flat_buffer buffer(maxLine);
    // With buffer_body the parser writes into memory the caller supplies and does not collect the
    // body itself, which keeps memory use independent of the file's size.
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(maxHeader);
    parser.body_limit(limits.maxBytes);
    auto chunkHeader = [](std::uint64_t, std::string_view extensions, beast::error_code& ec) {
        if (extensions.size() > maxChunkExtensions)
            ec = http::error::bad_chunk_extension;
    };
    // The parser keeps a reference to the callback, not a copy, so the lambda has to be a named
    // local that outlasts the reads.
    parser.on_chunk_header(chunkHeader);
    // Waiting for the header gets twice the usual step, still cut at the deadline.
    timed.expires_at(stepEnd(deadline, std::chrono::seconds(50)));
    co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
    auto& message = parser.get();
    Response response;
    response.status = message.result_int();
    if (auto it = message.find(http::field::location); it != message.end())
        response.location = std::string(it->value());
    if (response.status != 200)
        co_return response; // its body is of no use, and the connection is not kept
    // The body goes to the file as it comes; what is held at once is one piece.
    file.rewind();
    std::vector<char> piece(bodyPiece);
    while (!parser.is_done()) {
        // A read that finds bytes waiting completes before an expired timer can cut it: a
        // server that never pauses is stopped here.
        if (Clock::now() >= deadline)
            throw boost::system::system_error(beast::error::timeout);
        // The parser moves data and lowers size as it fills the piece, so both are set again
        // before each read.
        message.body().data = piece.data();
        message.body().size = piece.size();
        timed.expires_at(stepEnd(deadline));
        auto [ec, ignored] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)ignored;
        // need_buffer only says the piece is full while more body is to come. The bytes in it are
        // good and the loop goes on.
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec)
            throw boost::system::system_error(ec);
        // size now holds the unused room: with 5536 of 65536 bytes left over, 60000 arrived.
        const std::size_t got = piece.size() - message.body().size;
        file.write(piece.data(), got);
        response.bodyBytes += got;
    }
    co_return response;
}

// Opens a new connection for each hop. Resolving, connecting and, for TLS, the handshake come
// before exchange; the streams live in this coroutine's frame, so it awaits exchange and does not
// hand its awaitable back.
asio::awaitable<Response> fetch(const Url& url, const std::string& ua, const NetSettings& net,
                                const DownloadLimits& limits, Clock::time_point deadline, BodyFile& file)
{
    auto executor = co_await asio::this_coro::executor;
    std::vector<asio::ip::tcp::endpoint> endpoints;
    const auto port = static_cast<std::uint16_t>(std::stoul(url.port));
    for (const auto& address : co_await resolveHost(url.host, net))
        endpoints.emplace_back(address, port);
    if (!url.tls) {
        beast::tcp_stream stream(executor);
        // This one expiry covers the attempts on all endpoints together, not each of them.
        stream.expires_at(stepEnd(deadline));
        co_await stream.async_connect(endpoints, asio::use_awaitable);
        co_return co_await exchange(stream, stream, url, ua, limits, deadline, file);
    }
    ssl::context context(ssl::context::tls_client);
    context.set_default_verify_paths();
    context.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(executor, context);
    // The name is sent in the handshake so that a server with several sites on one address can
    // choose the matching certificate.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
        throw std::runtime_error("cannot set the TLS server name");
    // verify_peer checks the certificate chain; this adds that the certificate was issued for the
    // requested host. Without it a valid certificate for some other name would pass.
    stream.set_verify_callback(ssl::host_name_verification(url.host));
    beast::get_lowest_layer(stream).expires_at(stepEnd(deadline));
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, asio::use_awaitable);
    // The timer is set anew, as the handshake would otherwise have only what connecting left over.
    beast::get_lowest_layer(stream).expires_at(stepEnd(deadline));
    co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);
    co_return co_await exchange(stream, beast::get_lowest_layer(stream), url, ua, limits, deadline, file);
}

// What went wrong, in words that say which bound a reply broke.
std::string readFailure(const boost::system::error_code& ec, const DownloadLimits& limits, Clock::time_point deadline)
{
    // One timeout code serves both a slow step and the end of the whole download, so the clock
    // tells them apart. A slow step falls through to the plain message at the end.
    if (ec == beast::error::timeout && Clock::now() >= deadline)
        return "the download took longer than " + std::to_string(limits.deadline.count()) + " s";
    if (ec == http::error::header_limit)
        return "the reply's header is longer than " + std::to_string(maxHeader / 1024) + " KiB";
    if (ec == http::error::body_limit)
        return "the file is larger than " + std::to_string(limits.maxBytes / (1024 * 1024)) + " MiB";
    if (ec == http::error::buffer_overflow)
        return "a chunk-size line or the trailers of the reply are longer than " + std::to_string(maxLine / 1024) + " KiB";
    if (ec == http::error::bad_chunk_extension)
        return "a chunk-size line of the reply is malformed or longer than " + std::to_string(maxChunkExtensions) + " bytes";
    // Catches the remaining HTTP parser errors by category. It must follow the specific tests
    // above, which belong to the same category and would be swallowed here.
    if (ec.category() == http::make_error_code(http::error::partial_message).category())
        return "the reply is malformed (" + ec.message() + ")";
    return ec.message();
}

// Sets the complete file in place of target once check accepts it; the temporary file is gone
// either way.
std::string finish(BodyFile& file, const std::filesystem::path& temp, const std::filesystem::path& target,
                   const DownloadCheck& check)
{
    // Setting the descriptor to -1 tells the guard in downloadFile that the temporary file is no
    // longer its concern. From here each failing path has to unlink it.
    const int fd = std::exchange(file.fd, -1);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return "cannot write " + target.filename().string() + ": " + std::strerror(errno);
    }
    if (check) {
        // The check reads the file by path, so it runs after the data is written out and the
        // descriptor closed, and before the target is touched.
        const std::string refused = check(temp);
        if (!refused.empty()) {
            ::unlink(temp.c_str());
            return "the downloaded file is refused: " + refused + "; " + target.filename().string() + " is left as it was";
        }
    }
    // Rename swaps the name in one step, so a reader of target finds either the old file or the
    // complete new one.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // The reason is taken before unlink, which may change errno.
        const std::string reason = std::strerror(errno);
        ::unlink(temp.c_str());
        return "cannot replace " + target.filename().string() + ": " + reason;
    }
    return {};
}

} // namespace

asio::awaitable<std::string> downloadFile(std::string address, std::filesystem::path target, std::string userAgent,
                                          NetSettingsPtr net, const DownloadLimits& limitsRef, const DownloadCheck& checkRef)
{
    // These are copies because the parameters are references: the caller's objects could be gone
    // after the first wait on the network.
    const DownloadCheck check = checkRef;
    const DownloadLimits limits = limitsRef;
    const auto deadline = Clock::now() + limits.deadline;
    // The process id separates processes and the counter separates downloads within one, so
    // parallel downloads of the same target get different temporary names.
    static std::atomic<unsigned> counter{0};
    // The temporary file lies in the target's own directory, as rename does not work across file
    // systems.
    const auto temp = target.parent_path() / ("." + target.filename().string() + ".download-" + std::to_string(::getpid()) +
                                              "-" + std::to_string(counter++));
    // O_EXCL makes the open fail when the name is already there, so an existing file is not
    // overwritten.
    BodyFile file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600), target.filename().string()};
    if (file.fd < 0)
        co_return std::string("cannot write ") + temp.filename().string() + ": " + std::strerror(errno);
    // Whatever ends the download early takes the temporary file along.
    struct Discard {
        // Declared after file and temp, so it is destroyed before them and its references still
        // hold. It also runs when the coroutine is destroyed while waiting.
        BodyFile& file;
        const std::filesystem::path& temp;
        ~Discard()
        {
            if (file.fd >= 0) {
                ::close(file.fd);
                ::unlink(temp.c_str());
            }
        }
    } discard{file, temp};
    std::string current = address;
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        const auto url = parseUrl(current);
        if (!url)
            co_return "unsupported download address '" + current + "': only http and https are supported";
        Response response;
        try {
            response = co_await fetch(*url, userAgent, *net, limits, deadline, file);
        } catch (const boost::system::system_error& e) {
            co_return "download from " + url->host + " failed: " + readFailure(e.code(), limits, deadline);
        } catch (const std::exception& e) {
            co_return "download from " + url->host + " failed: " + e.what();
        }
        // A 3xx reply without a Location, such as 304, is not followed and ends as a status
        // failure below.
        if (response.status >= 300 && response.status < 400 && !response.location.empty()) {
            current = resolveLocation(*url, response.location);
            continue;
        }
        if (response.status != 200)
            co_return "download from " + url->host + " failed: HTTP status " + std::to_string(response.status);
        // A 200 reply with no body would otherwise replace a good file with an empty one when no
        // check is given.
        if (response.bodyBytes == 0)
            co_return "download from " + url->host + " failed: the server sent an empty file";
        co_return finish(file, temp, target, check);
    }
    co_return "download of '" + address + "' failed: too many redirects";
}

} // namespace tarnvik
