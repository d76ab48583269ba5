#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

// Under the sanitizers a process's memory figures say little of its own use (shadow memory, the
// allocator's quarantine of freed blocks): checks of the core's memory hold in the plain build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_CORE_MEMORY_UNMEASURED 1
#endif
#endif
#ifdef ORV_CORE_MEMORY_UNMEASURED
inline constexpr bool coreMemoryIsMeasured = false;
#else
inline constexpr bool coreMemoryIsMeasured = true;
#endif

// Plays the client's side of the core link: binds a Unix socket, starts a core process
// with its path and exchanges newline-delimited JSON with it.
class CoreHarness {
public:
    using Json = nlohmann::json;

    CoreHarness();
    ~CoreHarness();

    // Every time-out below is a limit the test waits under: each is scaled by the environment's
    // factor (tests/support/TestTime.h).

    // Starts program with the socket path and waits for it to connect.
    bool start(const QString& program, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    bool waitForConnection(int timeoutMs = 10000);

    // Sends a request; data is the "data" value as it goes on the wire. Returns the id.
    QString send(const QString& method, const Json& data = nullptr);
    void sendRaw(const QByteArray& bytes);

    // The first reply with this id; nullopt when none came in time.
    std::optional<Json> reply(const QString& id, int timeoutMs = 10000);
    // Sends and waits for the reply's data.
    Json call(const QString& method, const Json& data = nullptr, int timeoutMs = 10000);
    // For replies whose data is JSON text: that text parsed; null when empty or missing.
    Json callJson(const QString& method, const Json& data = nullptr, int timeoutMs = 10000);

    // Decoded AppMessage objects received so far, of one type ("log", "delay", …).
    std::vector<Json> events(const std::string& type) const;
    void clearEvents() { m_events.clear(); }
    // Log events so far whose payload contains part; the core sends what it holds first.
    int logLines(const std::string& part);
    // Every reply line (not event) seen so far, in order.
    const std::vector<Json>& replies() const { return m_replies; }
    int garbledLines() const { return m_garbled; }

    void dropConnection();
    void closeServer();

    QProcess& process() { return m_process; }
    // A memory figure of the core from /proc ("VmRSS:" now, "VmHWM:" its peak), in KiB; -1 when
    // it cannot be read.
    qint64 memoryKiB(const char* field) const;
    QString socketPath() const { return m_socketPath; }
    QString homePath() const { return m_home.path(); }

    // Name servers off this machine the core refused to query (one line each). The core is
    // started with that check on: under ctest the guard script has set it for the whole test
    // and fails the test afterwards; run by hand, the harness sets it and fails when it goes.
    // A test that trips it on purpose passes a report file of its own (TARNVIK_LOOPBACK_ONLY).
    QStringList offMachineQueries() const;

private:
    void readLines();

    QTemporaryDir m_socketDir;
    QTemporaryDir m_home;
    QString m_socketPath;
    QString m_offMachineReport;
    QLocalServer m_server;
    QLocalSocket* m_socket = nullptr;
    QProcess m_process;
    QByteArray m_buffer;
    std::vector<Json> m_replies;
    std::vector<Json> m_events;
    int m_garbled = 0;
    int m_counter = 0;
};
