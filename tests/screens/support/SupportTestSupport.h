#pragma once

// Pieces of the notice and ticket tests: a dialog presenter that answers at once, and the
// demo panel's account signed in on a panel client.

#include "services/PanelTestSupport.h"
#include "support/TestPresenter.h"

#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelServices.h"
#include "widgets/Dialogs.h"
#include "widgets/PendingResult.h"

#include <QStringList>

namespace orv::test {

// Every dialog closes at once with `answer` (dismissed when none); the texts asked for are kept.
class AnsweringDialogs final : public TestPresenter {
public:
    std::optional<QVariant> answer;
    int forms = 0;
    QStringList messages;

    PendingResult* showCommonDialog(QQmlComponent*, const QVariantMap&) override
    {
        ++forms;
        return finished();
    }
    PendingResult* showMessage(const QString& title, const QString& message, const QString& confirmText) override
    {
        messages << title + u'|' + message + u'|' + confirmText;
        return finished();
    }
    void showNotifier(const QString&) override {}

private:
    PendingResult* finished()
    {
        auto* pending = new PendingResult(&m_owner);
        if (answer)
            pending->resolve(*answer);
        else
            pending->dismiss();
        return pending;
    }
    QObject m_owner;
};

// The panel client pointed at the demo panel and signed in with its seeded account.
inline bool signIn(PanelServices& services, DemoPanelProcess& panel)
{
    ApiService& api = services.api;
    selectHost(api, services.config, panel.base());
    return !run(api.login(QStringLiteral("demo@orvane.test"), QStringLiteral("demo-password"))).error;
}

// A ticket of the seeded account added through the panel's control; its id.
inline qint64 addTicket(DemoPanelProcess& panel, const Json& ticket)
{
    const Json id = panel.control("POST", QStringLiteral("/__control/ticket"), ticket);
    return id.is_number_integer() ? id.get<qint64>() : 0;
}

} // namespace orv::test
