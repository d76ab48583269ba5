#pragma once

// The traffic log of the account as the panel records it: one card per entry with its day, rate
// multiplier and uploaded, downloaded and total bytes.

#include "screens/panel/PanelPage.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class TrafficDetailViewModel : public PanelPage {
    Q_OBJECT
    QML_ELEMENT
    // One map per entry: date, rate, upload, download, total.
    Q_PROPERTY(QVariantList logs READ logs NOTIFY logsChanged)

public:
    explicit TrafficDetailViewModel(QObject* parent = nullptr);

    Q_INVOKABLE void fetchTrafficLogs();
    void refresh() override { fetchTrafficLogs(); }
    QCoro::Task<> fetchTrafficLogsTask();

    QVariantList logs() const;

signals:
    void logsChanged();

private:
    QList<TrafficLog> m_logs;
};

} // namespace orv
