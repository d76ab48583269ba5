#pragma once

// What every panel page shares: the services it is handed, its lifetime (once the page is gone
// nothing that is still under way changes it), the loading flag and the error box, the fetch
// guard under which the latest fetch wins, and the two-second guard of repeated presses.
//
//   class OrdersViewModel : public PanelPage {
//       void refresh() override { detach(fetchOrdersTask()); }
//   };
//   QCoro::Task<> OrdersViewModel::fetchOrdersTask()
//   {
//       beginLoading();
//       QCoro::Task<> fetching = m_fetch.run(api().fetchOrders(), [this](auto orders) { …; finishLoading(); },
//                                            [this](auto error) { finishLoading(failureText(error)); });
//       co_await fetching;
//   }

#include "app/PageContext.h"
#include "app/PagePorts.h"
#include "model/PressGuard.h"
#include "screens/panel/PageLifetime.h"
#include "services/FetchGuard.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class PanelPage : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The error box's text or none; each of the two tells of its own change.
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // A page that fetches as it opens shows its loading view from the start.
    enum class Opens { idle, loading };

    explicit PanelPage(QObject* parent = nullptr, Opens opens = Opens::idle);
    ~PanelPage() override;

    // Before the page starts, for a page made outside QML; one that QML makes takes the
    // PageContext its engine was handed.
    void setContext(PageContext context);

    void classBegin() override;
    void componentComplete() override {}

    // Created: the page's first refresh, once.
    Q_INVOKABLE void start();
    // Gone: nothing that is still under way changes the page afterwards.
    Q_INVOKABLE virtual void dispose();
    // The page's fetch, not awaited (refresh buttons, Retry, pull-to-refresh); none by default.
    Q_INVOKABLE virtual void refresh() {}

    bool isLoading() const { return m_life.isLoading(); }
    bool hasError() const { return m_life.hasError(); }
    QString errorMessage() const { return m_life.errorMessage(); }
    bool active() const { return m_life.active(); }

signals:
    void isLoadingChanged();
    void hasErrorChanged();
    void errorMessageChanged();

protected:
    // A service the context lacks stops the process: the wiring is wrong.
    ApiService& api() const;
    Preferences& prefs() const;
    // Never none.
    PagePorts* ports() const;
    DialogPresenter& dialogs() const;
    TimerSource& timers() const;
    qint64 nowMs() const { return m_guard.now(); }

    void setLoading(bool value);
    void setError(std::optional<QString> message);
    // Loading again: the error view goes.
    void beginLoading();
    void finishLoading(std::optional<QString> error = std::nullopt);
    // One request of the page: the busy flag on and the error box cleared while it runs; its
    // failure, without "Exception: ", in the error box. True when it went through. The action
    // must check active() itself after each wait.
    QCoro::Task<bool> runRequest(const std::function<QCoro::Task<>()>& action);
    // A snack bar of four seconds on the home screen, while the page is there.
    void showSnackBar(const QString& text, SnackTone tone = SnackTone::plain);
    // Sets a member and emits its change signal, only when the value really changed.
    template <class T, class Self> bool assign(T& field, const T& value, void (Self::*changed)())
    {
        if (field == value)
            return false;
        field = value;
        emit(static_cast<Self*>(this)->*changed)();
        return true;
    }

    FetchGuard m_fetch;
    PressGuard m_guard;

private:
    void showError();

    PageContext m_context;
    PageLifetime m_life;
    // What the two error properties last told.
    bool m_shownHasError = false;
    QString m_shownMessage;
};

} // namespace orv
