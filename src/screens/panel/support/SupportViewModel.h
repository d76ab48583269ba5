#pragma once

// What the notice and ticket view-models share: their services, the two-second guard of their
// actions, the fetch guard that drops replies to older fetches and to a page that has gone,
// the start and dispose of the page, and the snack bar of the home screen.

#include "app/PagePorts.h"
#include "screens/panel/support/SupportDeps.h"
#include "screens/panel/support/SupportRules.h"
#include "services/FetchGuard.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orv {

class SupportViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QObject::QObject;
    ~SupportViewModel() override;

    void setDeps(SupportDeps deps);

    // Created: the first fetch, not awaited.
    Q_INVOKABLE void start();
    // Gone: nothing that is still under way changes the page afterwards.
    Q_INVOKABLE void dispose();
    // The page's fetch, not awaited (refresh buttons, Retry, pull-to-refresh).
    Q_INVOKABLE virtual void refresh() = 0;

protected:
    void snack(const QString& text, SnackTone tone = SnackTone::plain);

    SupportDeps m_deps;
    support::ActionGuard m_guard;
    FetchGuard m_fetch;
    bool m_active = true;

private:
    bool m_started = false;
};

} // namespace orv
