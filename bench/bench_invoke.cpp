// Round trips of the request protocol against the real TarnvikCore over the Unix socket:
// latency of one request at a time (p50/p99) and throughput with many requests in flight.

#include "support/BuildPath.h"
#include "bridge/ClashMessage.h"
#include "bridge/ClashService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace orv;

namespace {

// Borrowed from main, which sets it only once the service has connected and clears it after the
// benchmarks end; both benchmarks use it without a null check.
ClashService* g_service = nullptr;

// Runs the event loop on the calling thread until the future is ready, sleeping between events
// rather than spinning. A future that is already ready returns at once.
template <class T>
void waitReady(const Future<T>& f)
{
    while (!f.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Sorts its own copy, so the caller's samples keep their order. The index is p times the count,
// cut to a whole number: 20,000 samples at 0.50 give index 10,000. The min keeps p = 1 on the last
// element.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_InvokeRoundTrip(benchmark::State& state)
{
    std::vector<double> micros;
    // More room than the 20,000 iterations need, so the vector never reallocates while a round
    // trip is being timed.
    micros.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto f = g_service->isInit();
        waitReady(f);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    std::printf("invoke round trip: p50 %.1f us, p99 %.1f us (goal: p50 under 50 us)\n", percentile(micros, 0.50),
                percentile(micros, 0.99));
}
// Real time, because the thread mostly sleeps while waiting for a reply and processor time would
// leave that out.
BENCHMARK(BM_InvokeRoundTrip)->UseRealTime()->Iterations(20000);

void BM_InvokeThroughput(benchmark::State& state)
{
    const int inFlight = int(state.range(0));
    std::vector<Future<bool>> futures;
    for (auto _ : state) {
        futures.clear();
        for (int i = 0; i < inFlight; ++i)
            futures.push_back(g_service->isInit());
        // Waiting in sending order costs nothing extra: replies to later requests are handled by
        // the same event loop meanwhile.
        for (const auto& f : futures)
            waitReady(f);
    }
    // One iteration is a whole batch, so 10 iterations with 256 in flight count as 2,560 requests
    // before the division by elapsed time.
    state.counters["requests_per_s"] =
        benchmark::Counter(double(state.iterations()) * inFlight, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InvokeThroughput)->UseRealTime()->Arg(1)->Arg(16)->Arg(256)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString core = orv::buildPath(ORV_BIN_DIR "/TarnvikCore");
    if (!QFile::exists(core)) {
        std::fprintf(stderr, "TarnvikCore is not built at %s\n", qPrintable(core));
        return 1;
    }
    // Declared before the service, as are the messages and timers it is given, so that they are
    // destroyed after it.
    QTemporaryDir dir;
    ClashMessage messages;
    QtTimerSource timers;
    ClashService service({.socketPath = dir.filePath(QStringLiteral("core.sock")), .corePath = core, .timers = &timers},
                         messages);
    service.start();
    const QDeadlineTimer deadline(10000);
    // The 100 ms cap makes the loop look at the deadline again even when no event arrives.
    while (!service.isConnected() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!service.isConnected()) {
        std::fprintf(stderr, "the core did not connect\n");
        return 1;
    }
    g_service = &service;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_service = nullptr;
    return 0;
}
