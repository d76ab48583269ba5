// The client's HTTP/1.1 reply reader, through its public road: a request of the client's own to a
// server on 127.0.0.1 that answers with the input (status line, headers, a body by length, in
// chunks with extensions and trailers, or up to the close) and closes. The reply is taken apart
// or refused with an error; only a crash, undefined behaviour or a hang is a fault.

#include "FuzzSupport.h"

#include "services/HttpClient.h"

#include <QCoroTask>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>

namespace {

// Answers every connection with the reply it holds as soon as the request head is in, then closes.
class Server {
public:
    Server()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            std::abort();
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    // The reply in two writes: the reader meets a boundary inside it.
                    const qsizetype half = m_reply.size() * m_split / 256;
                    socket->write(m_reply.left(half));
                    socket->flush();
                    socket->write(m_reply.mid(half));
                    socket->disconnectFromHost();
                });
            }
        });
    }
    void answer(QByteArray reply, int split)
    {
        m_reply = std::move(reply);
        m_split = split;
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_request;
    QByteArray m_reply;
    int m_split = 0;
};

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
    if (size == 0)
        return 0;
    static Server server;
    static orv::HttpClient client;
    static bool configured = false;
    if (!configured) {
        client.setBaseUrl(server.base());
        client.setProxyDecision([](const QUrl&) { return QNetworkProxy(QNetworkProxy::NoProxy); });
        client.setTimeouts({orv::Millis(2000), orv::Millis(2000), orv::Millis(2000)});
        client.setMaxBodySize(256 * 1024); // small, so that the bound is met
        configured = true;
    }
    // The first byte sets where the reply is cut between the server's two writes.
    server.answer(orv::fuzz::bytes(data + 1, size - 1), data[0]);
    bool done = false;
    QCoro::Task<> running = fetchOnce(client, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
