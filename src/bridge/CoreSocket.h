#pragma once

// One connected Unix stream socket of the core link, on its raw descriptor.
//
// The link carries small lines in both directions at thousands a second. QLocalSocket costs a
// size query, two notifier toggles (each waking the event loop) and an extra pass of the loop
// per message; here a read is one recv and a write one send. The first message of a pass of the
// event loop goes out at once (a lone request waits for nothing); the ones after it in the same
// pass go out together when the loop next blocks or wakes, so a burst costs one send. Bytes that
// do not fit the kernel's buffer wait in order, and only then is the write notifier on.

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orv {

class CoreSocket final : public QObject {
    Q_OBJECT

public:
    // Takes the descriptor over (closed with this object) and makes it non-blocking.
    explicit CoreSocket(int descriptor, QObject* parent = nullptr);
    ~CoreSocket() override;

    // Sends now as far as the kernel takes it; the rest follows in order. A failure is reported
    // by `failed` from the event loop, never inside this call.
    void write(const QByteArray& bytes);

    // Stops all notifications and closes the descriptor; nothing is emitted after it.
    void close();

signals:
    void received(const QByteArray& bytes);
    // The peer closed its end: no more bytes will come.
    void peerClosed();
    void failed(const QString& text);

private:
    void onReadable();
    void onWritable();
    bool flushPending(); // false when the socket failed
    void failLater(const QString& text);
    void endOfPass();
    void sendPending(); // sends what waits; the write notifier stays on for the rest

    int m_fd = -1;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QByteArray m_pending;
    qsizetype m_pendingOffset = 0;
    bool m_sentThisPass = false;
    QByteArray m_buffer;
};

} // namespace orv
