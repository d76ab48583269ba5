#pragma once

// Runs a task to its end on a nested event loop and hands back its value or rethrows its
// failure (QCoro::waitFor alone never returns when the task throws).

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace orvtest {

template <class T>
T wait(QCoro::Task<T>&& task)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    // No temporaries around the co_await: GCC 12 may destroy them twice.
    auto settle = [](QCoro::Task<T> t) -> QCoro::Task<Outcome> {
        Outcome outcome;
        try {
            T value = co_await t;
            outcome.value = std::move(value);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    Outcome outcome = QCoro::waitFor(settle(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

// The same for a task without a value.
inline void wait(QCoro::Task<>&& task)
{
    auto done = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await t;
        co_return true;
    };
    (void)wait(done(std::move(task)));
}

} // namespace orvtest
