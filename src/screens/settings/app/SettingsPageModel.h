#pragma once

// What the application's own settings pages share: the state containers (the SettingsContext's)
// and page ports they work through, the page's progress bar (runs counted here, shown by the
// hosting scaffold), and the page's lifetime: once the page is gone, a reply that arrives writes
// nothing. The messages and links of a page go through the global state behind its containers.

#include "app/GlobalState.h"
#include "services/HttpClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace orv {

class PagePorts;
class SettingsPorts;
class StateProviders;
struct SettingsContext;

class SettingsPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(int runningCount READ runningCount NOTIFY runningCountChanged)

public:
    // QML's: it reads its engine's contexts in classBegin().
    explicit SettingsPageModel(QObject* parent = nullptr);
    explicit SettingsPageModel(const SettingsContext& context, QObject* parent = nullptr);
    ~SettingsPageModel() override;

    int runningCount() const { return m_running; }
    bool active() const { return m_active; }
    // The page is gone.
    Q_INVOKABLE void dispose();

    // For a model made outside QML; one that QML makes takes the ports of its engine's
    // PageContext.
    void setPorts(PagePorts& ports) { m_ports = &ports; }
    void classBegin() override;
    void componentComplete() override {}

signals:
    void runningCountChanged();

protected:
    StateProviders& providers() const { return *m_providers; }
    // The global state behind the containers: the application's messages, guarded runs, links
    // and package information.
    GlobalState& global() const;
    // What the page follows of its containers once they are known: QML's in classBegin(), a
    // model made in C++ calls it in its constructor.
    virtual void follow() {}
    // None only for a model made outside QML and handed none, as the rules' tests make them.
    PagePorts* ports() const { return m_ports; }
    // The engine's; none stops the process.
    SettingsPorts& settingsPorts() const;
    // The routing of the HTTP clients the page makes: the engine's.
    const HttpClient::ProxyDecision& httpProxy() const { return m_httpProxy; }

    // Runs `work` with the page's progress bar on. A failure is shown in a message dialog
    // titled `title` (not waited for) and gives none.
    template <class T>
    QCoro::Task<std::optional<T>> loadingRun(const std::function<QCoro::Task<T>()>& workRef, const QString& titleRef);

private:
    void changeRunning(int delta);

    StateProviders* m_providers = nullptr;
    PagePorts* m_ports = nullptr;
    SettingsPorts* m_settingsPorts = nullptr;
    HttpClient::ProxyDecision m_httpProxy;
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
    GlobalState& shared = global(); // outlives the page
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
        shared.reportFailure(failure, title, false);
    co_return result;
}

} // namespace orv
