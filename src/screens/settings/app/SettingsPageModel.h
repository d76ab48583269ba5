#pragma once

// What the application's own settings pages share: the state containers and page ports they
// work through, the page's progress bar (runs counted here, shown by the hosting scaffold), and
// the page's lifetime: once the page is gone, a reply that arrives writes nothing.

#include "app/GlobalState.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace orv {

class PagePorts;
class StateProviders;

class SettingsPageModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int runningCount READ runningCount NOTIFY runningCountChanged)

public:
    explicit SettingsPageModel(QObject* parent = nullptr);
    ~SettingsPageModel() override;

    // The containers and ports pages created from QML use; the process-wide ones when unset.
    static void setDefaultProviders(StateProviders* providers);

    int runningCount() const { return m_running; }
    bool active() const { return m_active; }
    // The page is gone.
    Q_INVOKABLE void dispose();

signals:
    void runningCountChanged();

protected:
    StateProviders& providers() const { return m_providers; }
    static PagePorts* ports();

    // Runs `work` with the page's progress bar on. A failure is shown in a message dialog
    // titled `title` (not waited for) and gives none.
    template <class T>
    QCoro::Task<std::optional<T>> loadingRun(const std::function<QCoro::Task<T>()>& workRef, const QString& titleRef);

private:
    void changeRunning(int delta);

    StateProviders& m_providers;
    int m_running = 0;
    bool m_active = true;
};

template <class T>
QCoro::Task<std::optional<T>> SettingsPageModel::loadingRun(const std::function<QCoro::Task<T>()>& workRef,
                                                            const QString& titleRef)
{
    const std::function<QCoro::Task<T>()> work = workRef;
    const QString title = titleRef;
    const QPointer<SettingsPageModel> self(this);
    changeRunning(1);
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<T> running = work();
        result = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->changeRunning(-1);
    if (failure)
        globalState().reportFailure(failure, title, false);
    co_return result;
}

} // namespace orv
