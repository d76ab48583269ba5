/*
 * Turns the last fetched plan list into card rows and, on a buy press, fetches one plan's detail
 * and signals it onwards. A fetch stores the plans as JSON, empties the decoded-content cache and
 * rebuilds the rows. A language change rebuilds them from the same stored JSON, so the JSON is the
 * source and the rows are derived from it. Buying runs beside this with its own set of plan ids in
 * flight, so a second press on the same plan starts no second request while different plans can
 * load at once.
 */
#include "screens/panel/purchase/PlansViewModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "screens/panel/PanelValues.h"
#include "screens/panel/purchase/PurchaseRules.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"
#include "widgets/SnackBarMessenger.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orv {

using namespace purchase;

PlansViewModel::PlansViewModel(QObject* parent)
    : PanelPage(parent, Opens::loading)
    , m_rows(new KeyedListModel(u"id"_s,
                                {"id", "name", "color", "priceText", "periodText", "trafficText", "deviceText",
                                 "contentKind", "features", "html"},
                                this))
{
    // The texts of the cards follow the language.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            [this] { rebuildRows(); });
}

void PlansViewModel::fetchPlans()
{
    detach(fetchPlansTask());
}

void PlansViewModel::buy(qint64 planId)
{
    detach(fetchAndShowPlanDetail(planId));
}

QList<double> PlansViewModel::loadingIds() const
{
    QList<double> out;
    out.reserve(m_loading.size());
    for (const qint64 id : m_loading)
        out.append(double(id));
    // A QSet has no defined order; sorting gives the same set of ids the same list on every read.
    std::sort(out.begin(), out.end());
    return out;
}

QCoro::Task<> PlansViewModel::fetchPlansTask()
{
    if (!active())
        co_return;
    beginLoading();
    QCoro::Task<> fetching = m_fetch.run(
        api().fetchPlans(),
        [this](const PlanResponse& reply) {
            // Only a successful reply touches the plans. After a failure the earlier cards stay
            // and only the error text is set.
            m_plans.clear();
            for (const auto& plan : reply.data)
                m_plans.append(plan.toJson());
            // Must come before rebuildRows, which fills the cache again through rowFor; texts of
            // plans no longer offered are dropped here.
            m_contentCache.clear();
            rebuildRows();
            finishLoading();
        },
        [this](const std::exception_ptr& error) { finishLoading(u"获取套餐数据失败: "_s + panel::failureText(error)); });
    co_await fetching;
}

QCoro::Task<> PlansViewModel::fetchAndShowPlanDetail(qint64 planId)
{
    if (!active() || m_loading.contains(planId))
        co_return;
    // The page may be destroyed while the request runs, so after the await no member may be
    // touched until this pointer has been checked.
    QPointer<PlansViewModel> self(this);
    m_loading.insert(planId);
    emit loadingIdsChanged();
    std::optional<PlanDetail> detail;
    std::exception_ptr failure;
    try {
        auto fetch = api().fetchPlanDetail(planId);
        detail = co_await fetch;
    } catch (...) {
        // Kept instead of being reported here, so that success and failure both pass through the
        // one place below that clears the loading mark.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before the active check, so the id does not stay marked on a page that was merely
    // deactivated during the fetch.
    m_loading.remove(planId);
    emit loadingIdsChanged();
    if (!active())
        co_return;
    if (detail) {
        emit planDetailReady(QVariant::fromValue(PlanDetailValue{*detail}));
        co_return;
    }
    SnackBarMessenger::instance()->show(appLocalizations().gettingPlanInfoFailed() + u": "_s + cleanFailure(failure),
                                        SnackBarMessenger::Error);
}

QVariantMap PlansViewModel::rowFor(const Json& plan, int position)
{
    QVariantMap row;
    row.insert(u"id"_s, plan.value("id", 0));
    row.insert(u"name"_s, QString::fromStdString(plan.value("name", std::string())));
    row.insert(u"color"_s, cardColor(position));
    QString price;
    QString period;
    // The header shows the first price present in slot order. A plan without month_price but with
    // quarter_price 5400 shows ¥54.00 and the quarter label; a price of 0 also counts as present.
    for (const auto& slot : priceSlots()) {
        if (const auto cents = priceOf(plan, slot.key)) {
            price = formatPrice(*cents);
            period = AppLocalizations::messageByKey(QString::fromUtf16(slot.label));
            break;
        }
    }
    row.insert(u"priceText"_s, price);
    row.insert(u"periodText"_s, period);
    // A missing, null, fractional or text value reads as no value, which the two text helpers then
    // word in their own way.
    auto optionalInt = [&plan](const char* key) -> std::optional<qint64> {
        const auto it = plan.find(key);
        return it != plan.end() && it->is_number_integer() ? std::optional<qint64>(it->get<qint64>()) : std::nullopt;
    };
    row.insert(u"trafficText"_s, trafficText(optionalInt("transfer_enable")));
    row.insert(u"deviceText"_s, deviceText(optionalInt("device_limit")));
    const auto content = plan.find("content");
    const QString text = content != plan.end() && content->is_string() ? QString::fromStdString(content->get<std::string>())
                                                                       : QString();
    QString kind = u"none"_s;
    QVariantList features;
    if (!text.isEmpty()) {
        auto cached = m_contentCache.constFind(text);
        if (cached == m_contentCache.cend()) {
            // Counts decode attempts, not cards. A text that is no feature list is not cached, so
            // it is tried again at every rebuild, while plans sharing one list decode it once.
            ++m_decodes;
            if (auto list = featureList(text))
                cached = m_contentCache.insert(text, *list);
        }
        // An empty array still counts as a feature list: the kind is features with no entries, not
        // html.
        if (cached != m_contentCache.cend()) {
            kind = u"features"_s;
            for (const auto& element : *cached) {
                QVariantMap feature;
                if (element.is_object()) {
                    const auto f = element.find("feature");
                    feature.insert(u"feature"_s, f == element.end() || f->is_null() ? QString()
                                                 : f->is_string() ? QString::fromStdString(f->get<std::string>())
                                                                  : QString::fromStdString(f->dump()));
                    const auto s = element.find("support");
                    feature.insert(u"supported"_s, s != element.end() && s->is_boolean() && s->get<bool>());
                } else {
                    // Anything but a feature map is shown as its text, unsupported.
                    feature.insert(u"feature"_s, element.is_string() ? QString::fromStdString(element.get<std::string>())
                                                                     : QString::fromStdString(element.dump()));
                    feature.insert(u"supported"_s, false);
                }
                features.append(feature);
            }
        } else {
            kind = u"html"_s;
        }
    }
    row.insert(u"contentKind"_s, kind);
    row.insert(u"features"_s, features);
    row.insert(u"html"_s, kind == u"html"_s ? text : QString());
    return row;
}

// The colour comes from the index, so a plan that moves in the list changes colour. On a language
// change the cached feature lists are reused.
void PlansViewModel::rebuildRows()
{
    QList<QVariantMap> rows;
    for (int i = 0; i < m_plans.size(); ++i)
        rows.append(rowFor(m_plans[i], i));
    m_rows->assign(rows);
}

} // namespace orv
