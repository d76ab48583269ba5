#pragma once

// The logs page: the kept log lines, newest at the top, filtered by level chips and the search
// text, and their export to a file the user places.

#include "screens/client/live/LiveFeed.h"
#include "screens/client/live/LiveRowModels.h"

#include "app/Providers.h"
#include "widgets/PendingResult.h"

namespace orv {

class LogsModel : public orv::LiveFeed {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* rows READ rowsModel CONSTANT)

public:
    explicit LogsModel(QObject* parent = nullptr);
    // `ports` none: nothing is exported.
    LogsModel(Selectors& selectors, LivePorts* ports, Throttler& throttler, QObject* parent = nullptr);

    LogRowModel* rows() { return &m_rows; }
    QAbstractItemModel* rowsModel() { return &m_rows; }
    const QList<Log>& logs() const { return m_logs; }
    double extentOf(const QString& payload);

    // Every kept line, filtered or not, through the controller. Finishes with {written: bool}
    // or {error: text}.
    Q_INVOKABLE orv::PendingResult* exportLogs();

protected:
    void follow() override;
    void refilter() override;
    bool copyLatest() override;
    void clearHeights() override;

private:
    Logs* m_source = nullptr;
    LogRowModel m_rows;
    QList<Log> m_logs;
    FixedMap<QString, double> m_heights;
};

} // namespace orv
