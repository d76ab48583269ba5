// Decoding a getProxies reply of 5,000 proxies in 200 groups, as the worker does it.

#include "bridge/ClashCore.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace orv;

namespace {

// Deals the proxies out in consecutive, non-overlapping runs: with 5,000 in 200 groups each gets
// 25, so group 3 holds proxy-75 to proxy-99. There must be at least as many proxies as groups,
// since each group's first member becomes its "now"; a remainder of the division belongs to no
// group.
QString makeReply(int groups, int proxies)
{
    Json reply = Json::object();
    Json global = {{"name", "GLOBAL"}, {"type", "Selector"}, {"all", Json::array()}, {"now", "group-0"}};
    const int perGroup = proxies / groups;
    for (int p = 0; p < proxies; ++p) {
        const std::string name = "proxy-" + std::to_string(p);
        reply[name] = {{"name", name}, {"type", "Shadowsocks"}, {"udp", true}, {"history", Json::array()}};
    }
    for (int g = 0; g < groups; ++g) {
        const std::string name = "group-" + std::to_string(g);
        Json all = Json::array();
        for (int i = 0; i < perGroup; ++i)
            all.push_back("proxy-" + std::to_string(g * perGroup + i));
        reply[name] = {{"name", name}, {"type", g % 2 ? "URLTest" : "Selector"}, {"all", all},
                       {"now", all.front()}, {"hidden", false}, {"testUrl", "https://t.example/204"}, {"icon", ""}};
        global["all"].push_back(name);
    }
    // Stored last because the assignment copies the object, and its "all" list is complete only
    // after the group loop.
    reply["GLOBAL"] = global;
    return QString::fromStdString(reply.dump());
}

void BM_DecodeProxiesGroups(benchmark::State& state)
{
    // Built before the timed loop, so that only decoding is measured.
    const QString reply = makeReply(200, 5000);
    qsizetype groups = 0;
    for (auto _ : state) {
        auto decoded = ClashCore::decodeProxiesGroups(reply);
        groups = decoded.size();
        // Keeps the compiler from discarding a decode whose result is otherwise barely used.
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["groups"] = double(groups);
    // Measured as UTF-8, since the QString's own size counts UTF-16 units rather than bytes.
    state.counters["reply_kB"] = double(reply.toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_DecodeProxiesGroups)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    std::printf("getProxies decode: 5000 proxies in 200 groups (goal: under 50 ms)\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
