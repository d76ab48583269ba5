#pragma once

// The plan catalogue page: the plans of the last fetch as cards (colour, header price and
// period, traffic and devices, content as a feature list or markup), and the buy button of each
// card, which fetches that plan's detail for the detail page.

#include "model/Json.h"
#include "model/KeyedListModel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "screens/panel/PanelPage.h"

namespace orv {

class PlansViewModel : public PanelPage {
    Q_OBJECT
    QML_ELEMENT
    // One map per plan: id, name, color, priceText (empty without a price), periodText,
    // trafficText, deviceText, contentKind ("features", "html" or "none"), features (maps of
    // feature and supported), html.
    Q_PROPERTY(orv::KeyedListModel* plans READ plans CONSTANT)
    Q_PROPERTY(QList<qint64> loadingIds READ loadingIds NOTIFY loadingIdsChanged)

public:
    explicit PlansViewModel(QObject* parent = nullptr);

    Q_INVOKABLE void fetchPlans();
    void refresh() override { fetchPlans(); }
    Q_INVOKABLE void buy(qint64 planId);

    QCoro::Task<> fetchPlansTask();
    QCoro::Task<> fetchAndShowPlanDetail(qint64 planId);

    KeyedListModel* plans() const { return m_rows; }
    QList<qint64> loadingIds() const;
    int contentDecodes() const { return m_decodes; }

    // A card's row from a catalogue plan at a position.
    QVariantMap rowFor(const Json& plan, int position);

signals:
    void loadingIdsChanged();
    // The detail page to push for a fetched plan: a PlanDetailValue.
    void planDetailReady(const QVariant& planDetail);

private:
    void rebuildRows();

    QList<Json> m_plans;
    KeyedListModel* const m_rows;
    QSet<qint64> m_loading;
    // Decoded feature lists by their content text; emptied at every successful fetch.
    QHash<QString, Json> m_contentCache;
    int m_decodes = 0;
};

} // namespace orv
