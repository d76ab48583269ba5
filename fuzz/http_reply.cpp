// The client's HTTP/1.1 reply reader, through its public road: a request of the client's own to a
// server on 127.0.0.1 that answers with the input (status line, headers, a body by length, in
// chunks with extensions and trailers, or up to the close) and closes. The reply is taken apart
// or refused with an error; only a crash, undefined behaviour or a hang is a fault.

#include "FuzzSupport.h"
#include "ReplyServer.h"

#include "services/HttpClient.h"

#include <QCoroTask>
#include <QNetworkProxy>

#include <cstdlib>

namespace {

QCoro::Task<> fetchOnce(orv::HttpClient& client, bool& done)
{
    orv::HttpRequest request;
    request.path = QStringLiteral("/reply");
    request.acceptAllStatuses = true;
    request.followRedirects = false;
    try {
        const orv::HttpResponse response = co_await client.fetch(request);
        (void)response;
    } catch (const std::exception&) {
    }
    done = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static orv::fuzz::ReplyServer server;
    if (!server.answerInput(data, size))
        return 0;
    static orv::HttpClient client;
    static bool configured = false;
    if (!configured) {
        client.setBaseUrl(server.base());
        client.setProxyDecision([](const QUrl&) { return QNetworkProxy(QNetworkProxy::NoProxy); });
        client.setTimeouts({orv::Millis(2000), orv::Millis(2000), orv::Millis(2000)});
        client.setMaxBodySize(256 * 1024); // small, so that the bound is met
        configured = true;
    }
    bool done = false;
    QCoro::Task<> running = fetchOnce(client, done);
    orv::fuzz::runUntil(done);
    return 0;
}
