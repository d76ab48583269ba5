#pragma once

// The traffic log of the account as the panel records it: one card per entry with its day, rate
// multiplier and uploaded, downloaded and total bytes.

#include "model/KeyedListModel.h"
#include "screens/panel/PanelPage.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class TrafficDetailViewModel : public PanelPage {
    Q_OBJECT
    QML_ELEMENT
    // One row per entry: date, rate, upload, download, total.
    Q_PROPERTY(orv::KeyedListModel* logs READ logs CONSTANT)

public:
    explicit TrafficDetailViewModel(QObject* parent = nullptr);

    Q_INVOKABLE void fetchTrafficLogs();
    void refresh() override { fetchTrafficLogs(); }
    QCoro::Task<> fetchTrafficLogsTask();

    KeyedListModel* logs() const { return m_rows; }

private:
    QList<QVariantMap> rows() const;

    QList<TrafficLog> m_logs;
    KeyedListModel* const m_rows;
};

} // namespace orv
