// The WebDAV client's reading of replies: the ping, a recovery (the probe, the read and one
// redirect hop) and a backup (the probe, the folders and the write), each answered with the
// input by a server on 127.0.0.1, challenges for Basic and Digest sign-in included. Every
// request goes to that server, named as the client's HTTP proxy, so a redirect elsewhere stays
// on this machine. Only a crash, undefined behaviour or a hang is a fault.

#include "FuzzSupport.h"
#include "ReplyServer.h"

#include "services/DAVClient.h"

#include <QCoroTask>
#include <QNetworkProxy>
#include <QUrl>

namespace {

QCoro::Task<> useOnce(orv::DAVClient& client, bool& done)
{
    try {
        const QByteArray archive = co_await client.recovery();
        (void)archive;
    } catch (const std::exception&) {
    }
    try {
        co_await client.backup(QByteArrayLiteral("PK\x05\x06"));
    } catch (const std::exception&) {
    }
    try {
        co_await client.pingCompleter();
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
    const QUrl base(server.base());
    const orv::DAVClient::Options options { .timeouts = { .connect = orv::Millis(2000),
                                                .send = orv::Millis(2000),
                                                .receive = orv::Millis(2000),
                                                .total = orv::Millis(5000) },
        .proxyDecision
        = [base](const QUrl&) { return QNetworkProxy(QNetworkProxy::HttpProxy, base.host(), quint16(base.port())); } };
    orv::DAVClient client(orv::DAV { .uri = server.base() + QStringLiteral("/dav"),
                              .user = QStringLiteral("u"),
                              .password = QStringLiteral("p"),
                              .fileName = QStringLiteral("backup.zip") },
        options);
    bool done = false;
    QCoro::Task<> running = useOnce(client, done);
    orv::fuzz::runUntil(done);
    return 0;
}
