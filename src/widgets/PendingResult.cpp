#include "widgets/PendingResult.h"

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

QCoro::Task<std::optional<QVariant>> awaitResult(PendingResult* pending)
{
    QPointer<PendingResult> guard(pending);
    if (guard && !guard->done())
        co_await qCoro(guard.data(), &PendingResult::finished);
    co_return guard ? guard->result() : std::nullopt;
}

} // namespace orv
