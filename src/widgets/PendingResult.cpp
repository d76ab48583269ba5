#include "widgets/PendingResult.h"

#include <QMetaMethod>

namespace orv {

void PendingResult::resolve(const QVariant& value)
{
    if (m_done)
        return;
    m_done = true;
    m_value = value;
    emit finished();
}

void PendingResult::dismiss()
{
    if (m_done)
        return;
    m_done = true;
    emit finished();
}

void PendingResult::close(const QVariant& value)
{
    requestClose(true, value);
}

void PendingResult::cancel()
{
    requestClose(false, {});
}

void PendingResult::requestClose(bool chosen, const QVariant& value)
{
    if (m_done)
        return;
    // Whoever shows it decides (a covered page stays until it is on top); with no one showing
    // it, it just finishes.
    if (isSignalConnected(QMetaMethod::fromSignal(&PendingResult::closeRequested))) {
        emit closeRequested(chosen, value);
        return;
    }
    if (chosen)
        resolve(value);
    else
        dismiss();
}

QCoro::Task<std::optional<QVariant>> awaitResult(PendingResult* pending)
{
    QPointer<PendingResult> guard(pending);
    if (guard && !guard->done()) {
        auto finishing = qCoro(guard.data(), &PendingResult::finished);
        co_await finishing;
    }
    co_return guard ? guard->result() : std::nullopt;
}

} // namespace orv
