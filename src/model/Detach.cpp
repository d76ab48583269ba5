/*
 * Turns a detached task's failure into one log line.
 */
#include "model/Detach.h"

#include "model/CommonPrint.h"

namespace orv::detail {

void logDetachedFailure(const QString& failureLog, const std::exception_ptr& failure)
{
    QString text;
    try {
        // The stored exception's type shows only when it is caught, so it is thrown again here;
        // `failure` must not be null.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (const QString& thrown) {
        text = thrown;
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    commonPrint().log((failureLog.isEmpty() ? QStringLiteral("a background task failed: ") : failureLog) + text);
}

} // namespace orv::detail
