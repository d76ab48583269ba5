/*
 * Turns a caught failure into screen text and lets a coroutine wait on a timer source.
 */
#include "services/ScreenSupport.h"

#include "model/Future.h"
#include "services/ApiService.h"
#include "services/PanelRecords.h"

using namespace Qt::StringLiterals;

namespace orv::panel {

QString failureText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        // Rethrowing lets the handlers choose by type; PanelException derives from std::exception,
        // so its handler must stay ahead of that one.
        std::rethrow_exception(error);
    } catch (const PanelFailure& e) {
        return e.text();
    } catch (const PanelException& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (...) {
        return u"unknown error"_s;
    }
}

QString failureTextPlain(const std::exception_ptr& error)
{
    QString text = failureText(error);
    text.remove(u"Exception: "_s);
    return text;
}

QCoro::Task<> waitFor(TimerSource& timers, Millis delay)
{
    Completer<bool> done;
    // The callback keeps its own copy of the completer and completes the future awaited below.
    timers.start(delay, [done] { done.complete(true); });
    auto future = done.future();
    co_await future;
}

} // namespace orv::panel
