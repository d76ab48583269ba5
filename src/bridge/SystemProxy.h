#pragma once

// The system-proxy switcher: points the HTTP, HTTPS and SOCKS proxy settings of every enabled
// network service at the core's mixed port, and switches them off again. Its own namespace
// keeps it apart from the proxy-entry record orv::Proxy of the core's groups.

#include "bridge/CommandRunner.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace orv::systemproxy {

// The platform interface; the concrete switcher registers itself as the current one.
class ProxyPlatform {
public:
    virtual ~ProxyPlatform();
    virtual QCoro::Task<bool> startProxy(int port, const QStringList& bypass) = 0;
    virtual QCoro::Task<bool> stopProxy() = 0;

    // The registered implementation, or nullptr where the platform has none.
    static ProxyPlatform* instance();

protected:
    ProxyPlatform();
};

class Proxy final : public ProxyPlatform {
public:
    using ToolSource = std::function<QString()>;

    // Nothing is shared with the tool's state, so both return true once every invocation has
    // run (whatever its exit code) and false when the tool could not be started or did not
    // answer within the runner's limit. Start and stop run one after the other in call order:
    // a quick start then stop ends stopped, and a hung call holds the queue only until the
    // limit stops it.
    QCoro::Task<bool> startProxy(int port, const QStringList& bypass) override;
    QCoro::Task<bool> stopProxy() override;

    // The enabled services of a -listallnetworkservices output, in the tool's order.
    static QStringList parseServices(const QByteArray& output);

    explicit Proxy(CommandRunner* runner = nullptr, ToolSource tool = {});

private:
    QCoro::Task<bool> runStart(int port, const QStringList& bypass);
    QCoro::Task<bool> runStop();
    QCoro::Task<bool> forEachService(std::function<QList<QStringList>(const QString& service)> invocations);
    CommandRunner& runner() const;

    CommandRunner* m_runner;
    ToolSource m_tool;
    Future<bool> m_tail;
};

// Runs `run` once every call queued on `tail` before it has ended, and queues itself there: the
// switches of one switcher run one after the other in call order, so the last call decides.
QCoro::Task<bool> inTurn(Future<bool>& tail, const std::function<QCoro::Task<bool>()>& run);

// The switcher of this process, created on first use: networksetup where the tool is, else the
// desktop's own proxy settings.
ProxyPlatform* proxy();

} // namespace orv::systemproxy
