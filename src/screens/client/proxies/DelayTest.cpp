#include "screens/client/proxies/DelayTest.h"

#include "screens/client/proxies/ProxyRules.h"

#include <vector>

namespace orv {

namespace {

// A batch of this many tests is awaited as a whole before the next one.
constexpr std::size_t waitBatch = 100;

QString testUrlFor(ProxyActions& actions, const ProxyCardState& state, const std::optional<QString>& testUrl)
{
    if (state.testUrl && !state.testUrl->isEmpty())
        return *state.testUrl;
    return actions.getRealTestUrl(testUrl);
}

// Arguments are copied before the first suspension: the caller's values may be gone by then.
QCoro::Task<> testNode(ProxyActions& actions, const QString& name, const std::optional<QString>& testUrl, bool showRunning)
{
    const ProxyCardState state = actions.getProxyCardState(name);
    const QString url = testUrlFor(actions, state, testUrl);
    if (!state.proxyName.isEmpty()) {
        if (showRunning)
            actions.setDelay(Delay{.name = state.proxyName, .url = url, .value = 0});
        QCoro::Task<Delay> test = actions.getDelay(url, state.proxyName);
        const Delay result = co_await test;
        actions.setDelay(result);
    }
}

} // namespace

QCoro::Task<> delayTest(ProxyActions& actions, const QList<Proxy>& proxies, const std::optional<QString>& testUrl)
{
    const QStringList names = ProxyRules::uniqueNames(proxies);
    const std::optional<QString> url = testUrl;
    // Every test starts before any is awaited (tasks run up to their first suspension at once).
    std::vector<QCoro::Task<>> running;
    running.reserve(std::size_t(names.size()));
    for (const QString& name : names)
        running.push_back(testNode(actions, name, url, true));
    for (std::size_t start = 0; start < running.size(); start += waitBatch) {
        const std::size_t end = std::min(running.size(), start + waitBatch);
        for (std::size_t i = start; i < end; ++i)
            co_await running[i];
    }
    actions.addSortNum();
}

QCoro::Task<> proxyDelayTest(ProxyActions& actions, const Proxy& proxy, const std::optional<QString>& testUrl)
{
    const QString name = proxy.name;
    const std::optional<QString> url = testUrl;
    QCoro::Task<> test = testNode(actions, name, url, false);
    co_await test;
}

} // namespace orv
