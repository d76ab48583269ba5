#include "bridge/SystemProxy.h"

#include "bridge/AppPath.h"
#include "bridge/DesktopProxy.h"

#include "model/CommonPrint.h"

#include <QFileInfo>

#include <memory>
#include <utility>

namespace orv::systemproxy {

namespace {
ProxyPlatform*& registered()
{
    static ProxyPlatform* current = nullptr;
    return current;
}

const QString kLoopback = QStringLiteral("127.0.0.1");

// Resumes once the future has a value or a failure, without rethrowing it.
struct AwaitSettled {
    Future<CommandResult> future;
    bool await_ready() const { return future.isReady(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        future.then([handle] { handle.resume(); });
    }
    void await_resume() const {}
};

// True when the program ran; a start failure is logged.
bool settledOk(const Future<CommandResult>& future)
{
    try {
        future.result();
        return true;
    } catch (const std::exception& e) {
        commonPrint().log(QString::fromStdString(e.what()));
        return false;
    }
}
} // namespace

ProxyPlatform::ProxyPlatform()
{
    registered() = this;
}

ProxyPlatform::~ProxyPlatform()
{
    if (registered() == this)
        registered() = nullptr;
}

ProxyPlatform* ProxyPlatform::instance()
{
    return registered();
}

Proxy::Proxy(CommandRunner* runner, ToolSource tool)
    : m_runner(runner)
    , m_tool(tool ? std::move(tool) : ToolSource([] { return systemToolPaths().networksetup; }))
    , m_tail(readyFuture(true))
{
}

CommandRunner& Proxy::runner() const
{
    return m_runner ? *m_runner : boundedProcessRunner();
}

QStringList Proxy::parseServices(const QByteArray& output)
{
    // The first line is the tool's note about the asterisk; disabled services carry one too.
    QStringList services;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty() || line.contains('*'))
            continue;
        QString name = QString::fromUtf8(line);
        if (name.endsWith(QLatin1Char('\r')))
            name.chop(1);
        if (!name.isEmpty())
            services.append(name);
    }
    return services;
}

QCoro::Task<bool> inTurn(Future<bool>& tail, const std::function<QCoro::Task<bool>()>& run)
{
    Completer<bool> done;
    const Future<bool> previous = std::exchange(tail, done.future());
    const std::function<QCoro::Task<bool>()> own = run;
    co_await previous;
    // Every awaited call is made in a statement of its own: GCC 12 may destroy temporaries of
    // an awaited expression twice.
    auto running = own();
    const bool ok = co_await running;
    done.complete(ok);
    co_return ok;
}

QCoro::Task<bool> Proxy::startProxy(int port, const QStringList& bypass)
{
    auto turn = inTurn(m_tail, [this, port, bypass] { return runStart(port, bypass); });
    co_return co_await turn;
}

QCoro::Task<bool> Proxy::stopProxy()
{
    auto turn = inTurn(m_tail, [this] { return runStop(); });
    co_return co_await turn;
}

QCoro::Task<bool> Proxy::runStart(int port, const QStringList& bypass)
{
    const QString portText = QString::number(port);
    // The tool takes the bypass patterns as one comma-separated argument.
    const QString bypassText = bypass.join(QLatin1Char(','));
    auto run = forEachService([&](const QString& s) {
        return QList<QStringList>{
            {QStringLiteral("-setwebproxystate"), s, QStringLiteral("on")},
            {QStringLiteral("-setwebproxy"), s, kLoopback, portText},
            {QStringLiteral("-setsecurewebproxystate"), s, QStringLiteral("on")},
            {QStringLiteral("-setsecurewebproxy"), s, kLoopback, portText},
            {QStringLiteral("-setsocksfirewallproxystate"), s, QStringLiteral("on")},
            {QStringLiteral("-setsocksfirewallproxy"), s, kLoopback, portText},
            {QStringLiteral("-setproxybypassdomains"), s, bypassText},
        };
    });
    co_return co_await run;
}

QCoro::Task<bool> Proxy::runStop()
{
    auto run = forEachService([](const QString& s) {
        return QList<QStringList>{
            {QStringLiteral("-setautoproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setwebproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setsecurewebproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setsocksfirewallproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setproxybypassdomains"), s, QString()},
        };
    });
    co_return co_await run;
}

namespace {
// Waits for every invocation, even after one failed to start, so none outlives the operation;
// true when all of them ran.
QCoro::Task<bool> allRan(const QList<Future<CommandResult>>& runningArgument)
{
    const QList<Future<CommandResult>> running = runningArgument;
    bool ok = true;
    for (auto& future : running) {
        // Named, not a temporary: GCC 12 mishandles temporaries awaited through a reference.
        AwaitSettled invocation{future};
        co_await invocation;
        if (!settledOk(invocation.future))
            ok = false;
    }
    co_return ok;
}
} // namespace

QCoro::Task<bool> Proxy::forEachService(std::function<QList<QStringList>(const QString& service)> invocations)
{
    const QString tool = m_tool();
    const QStringList listArguments{QStringLiteral("-listallnetworkservices")};
    AwaitSettled listing{runner().run(tool, listArguments)};
    co_await listing;
    if (!settledOk(listing.future))
        co_return false;
    const QStringList services = parseServices(listing.future.result().standardOutput);
    for (const QString& service : services) {
        // A service's settings run together; the next service waits for all of them.
        QList<Future<CommandResult>> running;
        const QList<QStringList> calls = invocations(service);
        for (const QStringList& arguments : calls)
            running.append(runner().run(tool, arguments));
        auto all = allRan(running);
        if (!co_await all)
            co_return false;
    }
    co_return true;
}

ProxyPlatform* proxy()
{
    static const std::unique_ptr<ProxyPlatform> instance = []() -> std::unique_ptr<ProxyPlatform> {
        if (QFileInfo(systemToolPaths().networksetup).isExecutable())
            return std::make_unique<Proxy>();
        return std::make_unique<DesktopProxy>(
            nullptr, std::vector<std::unique_ptr<DesktopSettings>> {}, [] { return appPath().desktopProxyPath(); });
    }();
    return instance.get();
}

} // namespace orv::systemproxy
