#pragma once

// Starting a coroutine nobody waits for. A task whose result is dropped with a bare `(void)`
// loses its failure: detach awaits it to its end and logs whatever failure gets there.
//
//   void OrdersViewModel::refresh() { detach(fetchOrdersTask()); }
//   detach(m_controller.restartCore(), u"restart failed: "_s);
//
// The task is taken over before the first suspension, so the caller's temporaries may end with
// its expression.

#include <QCoroTask>
#include <QString>

#include <exception>
#include <utility>

namespace orv {

namespace detail {

// Logs a failure of a detached task: `failureLog` then the failure's text, or a plain note
// naming none when `failureLog` is empty.
void logDetachedFailure(const QString& failureLog, const std::exception_ptr& failure);

template <class T> QCoro::Task<> awaitDetached(QCoro::Task<T>&& started, const QString& failureLog)
{
    QCoro::Task<T> task = std::move(started);
    const QString log = failureLog;
    try {
        co_await task;
    } catch (...) {
        logDetachedFailure(log, std::current_exception());
    }
}

} // namespace detail

// Runs `started` to its end without anyone waiting; its result is dropped and its failure is
// logged (after `failureLog` when given). A failure the task handles itself never gets here.
template <class T> void detach(QCoro::Task<T>&& started, const QString& failureLog = {})
{
    (void)detail::awaitDetached(std::move(started), failureLog);
}

} // namespace orv
