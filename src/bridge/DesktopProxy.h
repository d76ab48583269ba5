#pragma once

// The system proxy of a Linux desktop: the desktop's own proxy settings, GNOME's
// org.gnome.system.proxy through gsettings and KDE's kioslaverc through kreadconfig and
// kwriteconfig, wherever their tools are. Starting remembers what the user had and points the
// settings at the core; stopping writes back what was remembered, so the user's own proxy (or
// none) is there again once the client stops or its proxy is switched off. What the user had is
// also kept in a private file before the first write, so a run that ends without stopping (a
// crash, a kill) leaves it for the next run, whose first switch writes it back.

#include "bridge/BridgeTexts.h"
#include "bridge/CommandRunner.h"
#include "bridge/SystemProxy.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orv::systemproxy {

// One desktop's proxy settings as keys a tool reads and writes one at a time.
class DesktopSettings {
public:
    using Values = QList<QPair<QString, QString>>; // key, value in the tool's own text form

    virtual ~DesktopSettings() = default;
    // For the log.
    virtual QString name() const = 0;
    // Whether this desktop's settings are there and can be written; asked at every start.
    virtual QCoro::Task<bool> available(CommandRunner& runner) = 0;
    // The keys the client writes.
    virtual QStringList keys() const = 0;
    // The key that switches the desktop's proxy on and off: written last when pointing at the
    // core, first when writing back, so no application is sent to a half-written proxy.
    virtual QString switchKey() const = 0;
    // The values that point the desktop at the core.
    virtual Values pointedAt(int port, const QStringList& bypass) const = 0;
    // The key of the bypass list among them (the one value that does not say where the desktop
    // points).
    virtual QString bypassKey() const = 0;
    // The switch key's value for no proxy at all.
    virtual QString switchedOff() const = 0;
    // The invocation that reads `key`; its output, trimmed, is the value to write back.
    virtual QStringList readArguments(const QString& key) const = 0;
    // The invocation that writes `value` (as read, or as pointedAt gave it) to `key`.
    virtual QStringList writeArguments(const QString& key, const QString& value) const = 0;
    virtual QString program() const = 0;
    virtual QString writeProgram() const { return program(); }
    // Run once after the writes of one switch (KDE's programs re-read their settings).
    virtual std::optional<QPair<QString, QStringList>> afterWrite() const { return std::nullopt; }
};

// GNOME (and the desktops that share its settings): org.gnome.system.proxy and its http, https
// and socks children.
std::unique_ptr<DesktopSettings> gnomeProxySettings(QString gsettings = QStringLiteral("gsettings"));
// KDE: the "Proxy Settings" group of kioslaverc; `version` 5 or 6 picks the tools' names.
std::unique_ptr<DesktopSettings> kdeProxySettings(int version);

// What the kept file holds, {"GNOME": [["mode", "'auto'"], ...], ...}: each desktop's keys as its
// tool reads them, in the file's order; none when it is not that form or larger than a kept file
// can be.
std::optional<QList<QPair<QString, DesktopSettings::Values>>> parseKeptSettings(QByteArrayView bytes);

// The text GVariant reads as this list of strings ("@as []" when empty).
QString gvariantStringList(const QStringList& items);

class DesktopProxy final : public ProxyPlatform {
public:
    using Notifier = std::function<void(const QString& text)>;

    // Where what the user had is kept between runs; an empty path keeps it in memory only.
    using KeptFile = std::function<QString()>;

    // Without `desktops`, every desktop whose tools are on the PATH.
    explicit DesktopProxy(CommandRunner* runner = nullptr, std::vector<std::unique_ptr<DesktopSettings>> desktops = {},
        KeptFile keptFile = {});
    ~DesktopProxy() override;

    // True once every available desktop points at the core; false, and the window is told once
    // a run, when there is no desktop whose settings the client can set.
    QCoro::Task<bool> startProxy(int port, const QStringList& bypass) override;
    // Writes back what the user had, this run's or what an earlier run left in the kept file;
    // true when there was nothing to write back. The file goes once all of it is written back.
    QCoro::Task<bool> stopProxy() override;

    // The notice shown when no desktop's settings can be set, and its text.
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    void setTexts(BridgeTexts texts) { m_texts = std::move(texts); }
    // The mixed port the client points the desktop at: kept values that point there are the
    // client's own, never given back as the user's (a start knows its port; a stop asks this).
    using OwnPort = std::function<int()>;
    void setOwnPort(OwnPort ownPort) { m_ownPort = std::move(ownPort); }

private:
    struct Desktop;
    QCoro::Task<bool> runStart(int port, const QStringList& bypass);
    QCoro::Task<bool> runStop();
    QCoro::Task<QList<Desktop*>> usable();
    CommandRunner& runner() const;
    // The kept file: read once, at the first switch of the run (only a regular file of the
    // user's own, and of it only the keys the client sets); written whenever what is remembered
    // changes, removed when nothing is left to write back. `port`: the client's own, 0 unknown.
    void takeLeftOver(int port);
    void keep();

    KeptFile m_keptFile;
    bool m_leftOverTaken = false;
    // What the kept file holds for desktops this run does not have, kept on for a later run.
    QList<QPair<QString, DesktopSettings::Values>> m_othersKept;

    CommandRunner* m_runner;
    std::vector<std::unique_ptr<Desktop>> m_desktops;
    bool m_toldNone = false;
    Notifier m_notifier;
    OwnPort m_ownPort;
    BridgeTexts m_texts;
    Future<bool> m_tail;
};

} // namespace orv::systemproxy
