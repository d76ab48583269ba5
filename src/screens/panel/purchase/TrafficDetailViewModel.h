#pragma once

// The traffic log of the account as the panel records it: one card per entry with its day, rate
// multiplier and uploaded, downloaded and total bytes.

#include "screens/panel/purchase/PanelFetchPage.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class TrafficDetailViewModel : public PanelFetchPage {
    Q_OBJECT
    QML_ELEMENT
    // One map per entry: date, rate, upload, download, total.
    Q_PROPERTY(QVariantList logs READ logs NOTIFY changed)

public:
    using PanelFetchPage::PanelFetchPage;

    Q_INVOKABLE void fetchTrafficLogs();
    QCoro::Task<> fetchTrafficLogsTask();

    QVariantList logs() const;

protected:
    void refetch() override { fetchTrafficLogs(); }

private:
    QList<TrafficLog> m_logs;
};

} // namespace orv
