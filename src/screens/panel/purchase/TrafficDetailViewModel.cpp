/*
 * Fetches the account's traffic log and shows it as rows of ready-made text. The fetched entries
 * are kept, so a language change can remake the rows without another request. A fetch replaces
 * both entries and rows only when the reply differs from what is held.
 */
#include "screens/panel/purchase/TrafficDetailViewModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "screens/panel/purchase/PurchaseRules.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

using namespace Qt::StringLiterals;

namespace orv {

using namespace purchase;

TrafficDetailViewModel::TrafficDetailViewModel(QObject* parent)
    : PanelPage(parent, Opens::loading)
    , m_rows(new KeyedListModel(u"key"_s, {"date", "rate", "upload", "download", "total"}, this))
{
    // The rate's label follows the language.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            [this] { m_rows->assign(rows()); });
}

void TrafficDetailViewModel::fetchTrafficLogs()
{
    detach(fetchTrafficLogsTask());
}

QCoro::Task<> TrafficDetailViewModel::fetchTrafficLogsTask()
{
    // A fetch asked for after the page went inactive does nothing, not even show the loading
    // state.
    if (!active())
        co_return;
    beginLoading();
    QCoro::Task<> fetching = m_fetch.run(
        api().fetchTrafficLogs(),
        [this](QList<TrafficLog> logs) {
            // An unchanged reply leaves the rows alone, so a refresh without news does not touch
            // the model. Loading is finished in either case.
            if (m_logs != logs) {
                m_logs = std::move(logs);
                m_rows->assign(rows());
            }
            finishLoading();
        },
        // Shown as it stands.
        [this](const std::exception_ptr& error) { finishLoading(panel::failureText(error)); });
    co_await fetching;
}

QList<QVariantMap> TrafficDetailViewModel::rows() const
{
    QList<QVariantMap> rows;
    // The key joins record time and rate, so two entries with the same time but different rates,
    // such as "1.0" and "2.0", stay separate rows. The total is plain upload plus download; the
    // rate is shown but not multiplied in.
    for (const TrafficLog& log : m_logs)
        rows.append(QVariantMap{{u"key"_s, QString(QString::number(log.record_at) + u'/' + log.server_rate)},
                                {u"date"_s, localTime(log.record_at, u"yyyy-MM-dd"_s)},
                                {u"rate"_s, QString(appLocalizations().magnification() + u": "_s + log.server_rate + u"x"_s)},
                                {u"upload"_s, formatBytes(log.u)},
                                {u"download"_s, formatBytes(log.d)},
                                {u"total"_s, formatBytes(log.u + log.d)}});
    return rows;
}

} // namespace orv
