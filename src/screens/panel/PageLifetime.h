#pragma once

// The lifetime of a panel page or dialog model, the one part every one of them keeps: started
// once, active until disposed (after that nothing still under way changes the model), the
// loading flag and the error box's text. The owner says how its properties tell of a change
// (its own signals, or its PropertyNotifier) and keeps its property names.
//
//   PageLifetime m_life{[this] { m_notifier.publish(); }};
//   QCoro::Task<> Model::runFetch()
//   {
//       QCoro::Task<bool> fetching = m_life.runRequest(*this, [this]() -> QCoro::Task<> { … });
//       const bool fetched = co_await fetching;
//   }

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orv {

class PageLifetime {
public:
    // Only the lifetime: a model without a loading flag or an error box of its own.
    PageLifetime() = default;
    // `changed` runs after the loading flag or the error changed (one function for both), or
    // `loadingChanged` and `errorChanged` each after its own.
    explicit PageLifetime(std::function<void()> changed, bool loading = false);
    PageLifetime(std::function<void()> loadingChanged, std::function<void()> errorChanged, bool loading = false);

    // True the first time only: the page's first refresh.
    bool start();
    bool started() const { return m_started; }
    // Gone: the flag and the error stay as they are from now on.
    void dispose() { m_active = false; }
    bool active() const { return m_active; }

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    const std::optional<QString>& error() const { return m_errorMessage; }

    // Each tells of a real change only, and changes nothing once the page is gone.
    void setLoading(bool value);
    void setError(std::optional<QString> message);
    // Loading again: the error view goes.
    void beginLoading();
    void finishLoading(std::optional<QString> error = std::nullopt);

    // How a failure reads in the error box: without "Exception: " or as the panel client gave it.
    enum class FailureText { plain, whole };
    // One request of the page: the busy flag on and the error cleared while it runs; its
    // failure, without "Exception: " unless asked, as the error. True when it went through. `owner` is the
    // model that holds this part: once it is gone nothing is written. The action checks
    // active() itself after each wait.
    QCoro::Task<bool> runRequest(QObject& owner, const std::function<QCoro::Task<>()>& action,
                                 FailureText text = FailureText::plain);

private:
    std::function<void()> m_loadingChanged;
    std::function<void()> m_errorChanged;
    bool m_started = false;
    bool m_active = true;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};

} // namespace orv
