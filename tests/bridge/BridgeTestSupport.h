#pragma once

// Runs a coroutine to its end from a test: a driver coroutine stores the outcome while the test
// spins the event loop. A core link that sends nowhere, for the facade's own work.

#include "bridge/ClashHandlerInterface.h"
#include "bridge/ClashMessage.h"
#include "support/TestTime.h"

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <optional>

namespace orv::test {

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, Outcome<T>& out)
{
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    out.done = true;
}

// The task's value; fails the test (by an empty optional) when it did not end in time.
template <class T>
std::optional<T> run(QCoro::Task<T> task, orv::test::ScaledLimit timeoutMs = 15000)
{
    Outcome<T> out;
    auto driver = drive(std::move(task), out);
    if (!QTest::qWaitFor([&] { return out.done; }, timeoutMs))
        return std::nullopt;
    if (out.error)
        std::rethrow_exception(out.error);
    return out.value;
}

// A link without a core: requests go nowhere and wait for their time-outs.
class NoLink final : public ClashHandlerInterface {
public:
    NoLink(ClashMessage& m, TimerSource& timers) : ClashHandlerInterface(m, timers) {}
    QCoro::Task<bool> preload() override { co_return true; }
    QCoro::Task<bool> shutdown() override { co_return true; }
    QCoro::Task<bool> destroy() override { co_return true; }

protected:
    void sendMessage(const QString&) override {}
};

} // namespace orv::test
