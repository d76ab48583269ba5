#pragma once

// The deep-link source. The desktop entry registers the client for x-scheme-handler/orvane, so
// the desktop starts the client with the link as its argument. The first copy takes its own
// link and listens on a socket in the per-user runtime folder; a second copy hands its link (or
// an empty line, a launch without one) to the running one through that socket (forward()) and
// then exits without a word. Each launch so handed over asks the running copy to come forward.

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace orv {

class AppLinks : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLinkBytes = 64 * 1024;

    explicit AppLinks(QObject* parent = nullptr);
    ~AppLinks() override;

    // Starts accepting links from later copies. False when another live copy already listens
    // or the socket cannot be made.
    bool listen(const QString& socketPath = defaultSocketPath());
    QString socketPath() const;

    // A link this copy was started with; it reaches the first subscriber.
    void setInitialLink(const QString& link);
    // The links not yet delivered (the initial one), taken once.
    QStringList takePending();

    // Only peers with this user id may hand over links (the own one unless a test says so).
    void setAllowedUid(uid_t uid) { m_allowedUid = uid; }

    // Hands `link` (empty: a launch without one) to the running copy; true once it was delivered.
    static bool forward(const QString& link, const QString& socketPath = defaultSocketPath(), int timeoutMs = 3000);
    // "<runtime folder>/orvane-links.sock".
    static QString defaultSocketPath();
    // The link among a program's arguments (the first with the client's scheme), or "".
    static QString linkFromArguments(const QStringList& arguments);
    // The desktop entry that registers the scheme; `exec` is the client's executable.
    static QString desktopEntry(const QString& exec);

    // What the bytes a later copy has sent so far hold: its whole line (the link, or "" for a
    // launch without one), not yet a whole line, or more than a link can be.
    struct LinkLine {
        enum class Kind { incomplete, link, tooLong } kind = Kind::incomplete;
        QString link;
    };
    static LinkLine readLinkLine(QByteArrayView received);

signals:
    void linkReceived(const QString& link);
    // A later launch, with a link or without: the running copy is to come forward.
    void reopenRequested();
    // A peer of another user tried to hand over a link.
    void refused();

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    QStringList m_pending;
    uid_t m_allowedUid;
};

} // namespace orv
