#pragma once

// The core link on the desktop: the Unix-socket server the core connects back to, the core
// child process, and the transport of the request protocol.
//
// Only the core process this service started may connect: every accepted connection is checked
// by its peer credentials and a foreign one is closed without touching the current link. A core
// that exits, or a link that drops, while nobody asked for it counts as a socket error (notice
// and restartCore through the error sink), with a bounded number of quick restarts so a core
// that dies at start does not loop.

#include "bridge/ClashHandlerInterface.h"
#include "bridge/LineFramer.h"
#include "model/TimerSource.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QProcess;

namespace orv {

class CoreErrorSink;
class CoreSocket;

struct ClashServiceOptions {
    // Empty: the socket path of this run, or another number when a file that is not ours holds
    // that name. A path given here is used as it is.
    QString socketPath;
    QString corePath;                 // empty: TarnvikCore beside the executable
    int maxQuickRestarts = 3;         // restarts after unasked failures within the window…
    Millis quickRestartWindow{60'000}; // …beyond which the core is left stopped
    TimerSource* timers = nullptr;     // the requests' time-outs and the restart window's clock
};

class ClashService : public QObject, public ClashHandlerInterface {
public:
    using Options = ClashServiceOptions;

    // `options.timers` is required and outlives the service.
    ClashService(const Options& options, ClashMessage& messages);
    explicit ClashService(const Options& options);
    ~ClashService() override;

    // Binds the socket and starts the core (both without waiting).
    void start();

    // (Re)starts the core; false when it could not be started. A call while one runs returns
    // false at once.
    QCoro::Task<bool> reStart();
    QCoro::Task<bool> shutdown() override;
    QCoro::Task<bool> destroy() override;
    // True once the socket is bound; false when it cannot be.
    QCoro::Task<bool> preload() override;

    // Null restores the built-in sink, which logs the notice and restarts the core itself.
    void setErrorSink(CoreErrorSink* sink);

    QString socketPath() const { return m_options.socketPath; }
    bool isConnected() const { return m_socket != nullptr; }
    bool isStarting() const { return m_isStarting; }
    // The process id of the running core, 0 when none.
    qint64 corePid() const;

    // What the core sent, as it arrives: cut into lines and each handled in turn, until a
    // handler replaces the link. The connection's reader hands its bytes here.
    void receive(const QByteArray& bytes);

protected:
    void sendMessage(const QString& line) override;

private:
    void initServer();
    // Removes the socket file when it is the one this service bound; never another's file.
    void removeOwnSocket();
    void onNewConnection(int descriptor);
    bool peerIsOurCore(int descriptor) const;
    void attach(CoreSocket* socket);
    void readFrom(CoreSocket* socket, const QByteArray& bytes);
    void handleLine(const QString& line);
    void destroySocket();
    void stopProcess(QProcess* process);
    void onLinkFailure(const QString& text);

    Options m_options;
    QLocalServer* m_server = nullptr;
    Completer<bool> m_serverCompleter; // true once bound, false when binding failed
    CoreSocket* m_socket = nullptr;    // the current core connection
    std::unique_ptr<LineFramer> m_framer;
    QProcess* m_process = nullptr;
    QStringList m_outbox; // lines waiting for a core to connect, in issue order
    bool m_isStarting = false;
    // The path is the run's own choice and may move to another number.
    bool m_choosesPath = false;
    // The socket file at the path is the one this service bound.
    bool m_bound = false;
    bool m_failureReported = false;
    QList<Millis> m_restarts; // when unasked failures restarted the core
    CoreErrorSink* m_sink = nullptr;
    std::unique_ptr<CoreErrorSink> m_defaultSink;
};

} // namespace orv
