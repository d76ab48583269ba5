#pragma once

// Background work off the UI thread: `job` runs on a worker of Qt's pool with its own copy of
// its input, and its failure is rethrown to the awaiting coroutine.
//
//   const auto job = [text] { return decodeConnections(text); };
//   QCoro::Task<QList<Connection>> decoding = onWorker<QList<Connection>>(job);
//   co_return co_await decoding;
//
// The job is taken by reference and copied (or moved, when handed over) before the first
// suspension, and the task is kept in a named local: GCC 12 may destroy a by-value argument of
// a coroutine twice, and awaited temporaries likewise.
//
// Code that is no coroutine (an item's paint cache) hands the result to a function instead
// (onWorkerThen), and what only has to be let go of goes to a worker by releaseOnWorker.

#include <QCoroFuture>
#include <QCoroTask>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace orv {

// The one thread the large decodes of the core's replies (the group and provider lists) run on.
// Each thread of the common pool keeps what it freed in a memory pool of its own: a decode of
// tens of megabytes on whichever thread is free would leave its peak behind in each of them in
// turn, where one thread reuses the same memory every time.
QThreadPool& largeDecodeThread();

// `job` on a worker of `pool` (the common pool when none), its failure rethrown here.
template <class T, class F> QCoro::Task<T> onWorker(F&& jobRef, QThreadPool* pool = nullptr)
{
    std::decay_t<F> job = std::forward<F>(jobRef);
    using Outcome = std::variant<T, std::exception_ptr>;
    QFuture<Outcome> future = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                                [job = std::move(job)]() mutable -> Outcome {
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

// `job` on a worker, then `done` with its result on the thread of `context` (the caller's);
// `done` is not called once `context` is gone. The job does not throw. The result is handed over
// by a watcher that `context` owns: this Qt's continuation with a context can run twice when the
// job ends while it is being attached, and then starts a promise already moved away.
template <class F, class Done> void onWorkerThen(QObject* context, F&& job, Done&& done)
{
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, done = std::forward<Done>(done)]() mutable {
            done(watcher->result());
            watcher->deleteLater();
        });
    watcher->setFuture(QtConcurrent::run(std::forward<F>(job)));
}

// Lets go of `spent` on a worker: thousands of records or strings are freed there rather than on
// the UI thread.
template <class T> void releaseOnWorker(T&& spent)
{
    static_assert(!std::is_lvalue_reference_v<T>, "hand over what is let go of");
    (void)QtConcurrent::run([spent = std::move(spent)]() mutable { spent = std::decay_t<T> {}; });
}

// Hands the memory freed since to the system: the C library keeps what was freed for the next
// allocation, so the peak of a large decode would stay with the process. Called once a large
// piece of work has ended and let go of what it made.
void giveBackFreedMemory();

} // namespace orv
