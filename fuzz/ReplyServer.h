#pragma once

// A server on 127.0.0.1 for the targets of the client's HTTP readers: every request is answered
// with the input as it stands, then the connection closes.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace orv::fuzz {

// Answers every connection with the reply it holds as soon as the request head is in, then closes.
class ReplyServer {
public:
    ReplyServer()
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
    // A fuzz input as the reply: its first byte sets where the reply is cut between the
    // server's two writes, the rest is the reply. False for an empty input.
    bool answerInput(const std::uint8_t* data, std::size_t size)
    {
        if (size == 0)
            return false;
        answer(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), data[0]);
        return true;
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_request;
    QByteArray m_reply;
    int m_split = 0;
};

// Runs the event loop until the exchange under way sets `done`.
inline void runUntil(const bool& done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace orv::fuzz
