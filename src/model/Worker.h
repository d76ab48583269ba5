#pragma once

// Background work off the UI thread: `job` runs on a worker of Qt's pool with its own copy of
// its input, and its failure is rethrown to the awaiting coroutine.
//
//   const auto job = [text] { return decodeConnections(text); };
//   QCoro::Task<QList<Connection>> decoding = onWorker<QList<Connection>>(job);
//   co_return co_await decoding;
//
// The job is taken by reference and copied before the first suspension, and the task is kept
// in a named local: GCC 12 may destroy a by-value argument of a coroutine twice, and awaited
// temporaries likewise.

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>
#include <variant>

namespace orv {

template <class T, class F>
QCoro::Task<T> onWorker(const F& jobRef)
{
    const F job = jobRef;
    using Outcome = std::variant<T, std::exception_ptr>;
    QFuture<Outcome> future = QtConcurrent::run([job]() -> Outcome {
        try {
            return job();
        } catch (...) {
            return std::current_exception();
        }
    });
    Outcome outcome = co_await future;
    if (auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<T>(std::move(outcome));
}

} // namespace orv
