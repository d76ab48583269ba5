#pragma once

// The requests page: the recent requests the core reported, newest at the top, with the rows
// and filter of the connections page and without close buttons.

#include "screens/client/live/LiveFeed.h"
#include "screens/client/live/LiveRowModels.h"

#include "app/Providers.h"

namespace orv {

class RequestsModel : public orv::LiveFeed {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* rows READ rowsModel CONSTANT)

public:
    explicit RequestsModel(QObject* parent = nullptr);
    RequestsModel(Selectors& selectors, Throttler& throttler, QObject* parent = nullptr);

    ConnectionRowModel* rows() { return &m_rows; }
    QAbstractItemModel* rowsModel() { return &m_rows; }
    const QList<Connection>& connections() const { return m_connections; }
    // A row's fixed extent (measured once per id and content width).
    double extentOf(const Connection& connection);

protected:
    void follow() override;
    void refilter() override;
    bool copyLatest() override;
    void clearHeights() override;

private:
    Requests* m_source = nullptr;
    ConnectionRowModel m_rows;
    QList<Connection> m_connections;
    FixedMap<QString, double> m_heights;
};

} // namespace orv
