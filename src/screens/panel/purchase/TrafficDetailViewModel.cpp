#include "screens/panel/purchase/TrafficDetailViewModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "screens/panel/purchase/PurchaseRules.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

using namespace Qt::StringLiterals;

namespace orv {

using namespace purchase;

TrafficDetailViewModel::TrafficDetailViewModel(QObject* parent) : PanelPage(parent, Opens::loading)
{
    // The rate's label follows the language.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &TrafficDetailViewModel::logsChanged);
}

void TrafficDetailViewModel::fetchTrafficLogs()
{
    detach(fetchTrafficLogsTask());
}

QCoro::Task<> TrafficDetailViewModel::fetchTrafficLogsTask()
{
    if (!active())
        co_return;
    beginLoading();
    co_await m_fetch.run(
        api().fetchTrafficLogs(),
        [this](QList<TrafficLog> logs) {
            if (m_logs != logs) {
                m_logs = std::move(logs);
                emit logsChanged();
            }
            finishLoading();
        },
        // Shown as it stands.
        [this](const std::exception_ptr& error) { finishLoading(panel::failureText(error)); });
}

QVariantList TrafficDetailViewModel::logs() const
{
    QVariantList rows;
    for (const TrafficLog& log : m_logs)
        rows.append(QVariantMap{{u"date"_s, localTime(log.record_at, u"yyyy-MM-dd"_s)},
                                {u"rate"_s, QString(appLocalizations().magnification() + u": "_s + log.server_rate + u"x"_s)},
                                {u"upload"_s, formatBytes(log.u)},
                                {u"download"_s, formatBytes(log.d)},
                                {u"total"_s, formatBytes(log.u + log.d)}});
    return rows;
}

} // namespace orv
