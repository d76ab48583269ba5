#pragma once
// One factor for every time limit inside the tests: ORV_TEST_TIME_FACTOR (1 when unset, a
// number of at least 1). scripts/test raises it for the sanitizer stage, and a contributor on a
// busy machine may raise it too. A limit a test waits for goes through scaled(); a limit the
// test sets for the product (a delay test's time-out, a retry period) is the product's and is
// not scaled unless the test only waits on it.

#include <chrono>
#include <cstdlib>
#include <thread>

namespace orv::test {

inline double timeFactor()
{
    static const double factor = [] {
        const char* text = std::getenv("ORV_TEST_TIME_FACTOR");
        if (text == nullptr || *text == '\0')
            return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return end != text && value >= 1.0 && value <= 100.0 ? value : 1.0;
    }();
    return factor;
}

// A limit in milliseconds, scaled by the environment's factor.
inline int scaled(int ms)
{
    return static_cast<int>(ms * timeFactor());
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    return std::chrono::milliseconds(static_cast<long long>(limit.count() * timeFactor()));
}

// Waits for a condition that nothing announces (a port another process opens, a file it
// writes), probing it until it holds or the scaled limit passes. Between probes it pauses
// briefly, so that probing does not take a core from the process it waits for. Code that runs
// on the Qt event loop waits with QTRY_* or QTest::qWaitFor instead, which keep the loop going.
template <class Holds>
bool pollUntil(Holds&& holds, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::milliseconds(limitMs));
    for (;;) {
        if (holds())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace orv::test
