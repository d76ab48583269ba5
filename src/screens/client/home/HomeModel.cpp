/*
 * Drives the home shell: which pages exist, which are offered for navigation, which one is
 * current, and how far toasts must move to clear the navigation bar. State changes reach
 * refresh(), which updates the row models and then signals just the values that differ from those
 * last seen. The page index follows the application's page label through updatePageController()
 * and followLabel(), while showPage() lets the controller's view set it directly. Each model joins
 * the shared tracker of home shells at the end of follow() and leaves it in the destructor.
 */
#include "screens/client/home/HomeModel.h"

#include "screens/client/ClientOperations.h"
#include "screens/client/dashboard/DashboardModel.h"

#include "app/Providers.h"
#include "app/Selectors.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "model/TimerSource.h"
#include "widgets/EngineContext.h"

#include <QTimer>
#include <QVariantMap>

namespace orv {

using namespace Qt::StringLiterals;

namespace HomeRules {

// Labels without an icon of their own, proxies and tools, give 0. The switch has no default, so a
// compiler that checks enumerations can point out a label added later.
int iconCode(PageLabel label)
{
    switch (label) {
    case PageLabel::dashboard:
        return 0xE1B1;
    case PageLabel::profiles:
        return 0xE2A3;
    case PageLabel::requests:
        return 0xF059D;
    case PageLabel::connections:
        return 0xE0CB;
    case PageLabel::resources:
        return 0xE609;
    case PageLabel::logs:
        return 0xE046;
    case PageLabel::plans:
        return 0xE13F;
    case PageLabel::profile:
        return 0xE491;
    case PageLabel::proxies:
    case PageLabel::tools:
        break;
    }
    return 0;
}

QString pageTitle(PageLabel label)
{
    // The one label whose translation key is not its own name in lower case.
    if (label == PageLabel::profile)
        return AppLocalizations::messageByKey(u"my"_s);
    const auto name = enumName(label);
    return AppLocalizations::messageByKey(QString::fromLatin1(name.data(), qsizetype(name.size())).toLower());
}

// Proxies and tools give an empty URL. The result is only the expected place: showRows() resolves
// it and records whether the component is there.
QUrl pageUrl(PageLabel label)
{
    const QString client = u"qrc:/qt/qml/Orvane/Screens/Client/"_s;
    const QString panel = u"qrc:/qt/qml/Orvane/Screens/Panel/"_s;
    const QString settings = u"qrc:/qt/qml/Orvane/Screens/Settings/"_s;
    switch (label) {
    case PageLabel::dashboard:
        return {client + u"DashboardFragment.qml"_s};
    case PageLabel::profiles:
        return {client + u"ProfilesFragment.qml"_s};
    case PageLabel::requests:
        return {client + u"RequestsFragment.qml"_s};
    case PageLabel::connections:
        return {client + u"ConnectionsFragment.qml"_s};
    case PageLabel::resources:
        return {settings + u"Resources.qml"_s};
    case PageLabel::logs:
        return {client + u"LogsFragment.qml"_s};
    case PageLabel::plans:
        return {panel + u"PlansFragment.qml"_s};
    case PageLabel::profile:
        return {panel + u"ProfileFragment.qml"_s};
    case PageLabel::proxies:
    case PageLabel::tools:
        break;
    }
    return {};
}

int selectedIndex(const QList<NavigationItem>& items, PageLabel label)
{
    // Searched from the end, so the last of several entries with the same label wins. A missing
    // label and an empty list both give 0, so the result alone does not prove that an entry
    // exists.
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (items[i].label == label)
            return int(i);
    return 0;
}

} // namespace HomeRules

namespace {

QString labelName(PageLabel label)
{
    const auto name = enumName(label);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// When the toast offset was last measured; shared by every home shell of the process.
std::optional<Millis>& lastOffsetUpdate()
{
    // A function-local static, created on first use and empty until the first measurement.
    static std::optional<Millis> time;
    return time;
}

} // namespace

HomeModel::~HomeModel()
{
    // The pending callback guards itself with a QPointer; cancelling also spares the timer source
    // a useless wake-up.
    if (m_trailingReport)
        timers().cancel(*m_trailingReport);
    // Null as long as follow() has not run, as when the QML constructor's object is destroyed
    // early.
    if (m_homes)
        m_homes->m_models.removeAll(this);
}

namespace {
// An entry is known by its label.
KeyedListModel* entryRows(QObject* owner, QList<QByteArray> roles)
{
    return new KeyedListModel(u"label"_s, std::move(roles), owner);
}
} // namespace

HomeModel::HomeModel(QObject* parent)
    : ClientViewModel(parent)
    , m_tableRows(entryRows(this, {"label", "title", "icon", "keep", "url", "available"}))
    , m_itemRows(entryRows(this, {"label", "title", "icon"}))
{
}

HomeModel::HomeModel(const ClientContext& context, QObject* parent)
    : ClientViewModel(context, parent)
    , m_tableRows(entryRows(this, {"label", "title", "icon", "keep", "url", "available"}))
    , m_itemRows(entryRows(this, {"label", "title", "icon"}))
{
    HomeModel::follow();
}

void HomeModel::follow()
{
    // The items come first because both the rows and the selected index are computed from them.
    m_items = selectors().homeState.value().navigationItems;
    showRows();
    m_selectedIndex = HomeRules::selectedIndex(m_items, providers().currentPageLabel.state());
    m_lastMobile = mobile();
    m_lastShowLabel = showLabel();
    m_lastTitle = title();
    connectState();
    // Must run while m_pageIndex is still empty: that sends it straight to followLabel() and skips
    // the test that uses m_homes, which is only set below.
    updatePageController(false);
    m_homes = &engine::required(clientContext().homes, *this, "home screen tracker");
    m_homes->m_models.append(this);
    // Announced last, so listeners meet a model whose rows, title and page index are ready.
    emit m_homes->added(this);
}

void HomeModel::connectState()
{
    connect(&selectors().homeState, &Observable::changed, this, [this] { refresh(true); });
    connect(&providers().appSetting, &Observable::changed, this, [this] { refresh(false); });
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            [this] {
                showRows();
                refresh(false);
            });
}

// True means the home state changed, so items, selection and page index are checked; false means
// settings or language, which only affect the rows. The values compared at the end are checked in
// both cases.
void HomeModel::refresh(bool stateChanged)
{
    // The table follows the settings too (the logs entry).
    if (!stateChanged)
        showRows();
    if (stateChanged) {
        const auto& next = selectors().homeState.value().navigationItems;
        const bool itemsDiffer = next != m_items;
        // Replaced before showRows(), which builds the offered rows from m_items, and before the
        // signal, whose listeners read offeredIndexes().
        if (itemsDiffer)
            m_items = next;
        showRows();
        if (itemsDiffer)
            emit offeredIndexesChanged();
        const int selected = HomeRules::selectedIndex(m_items, providers().currentPageLabel.state());
        if (selected != m_selectedIndex) {
            m_selectedIndex = selected;
            emit selectedIndexChanged();
        }
        updatePageController(itemsDiffer);
    }
    if (mobile() != m_lastMobile) {
        m_lastMobile = mobile();
        emit mobileChanged();
    }
    if (showLabel() != m_lastShowLabel) {
        m_lastShowLabel = showLabel();
        emit showLabelChanged();
    }
    if (title() != m_lastTitle) {
        m_lastTitle = title();
        emit titleChanged();
    }
}

void HomeModel::updatePageController(bool fromItems)
{
    const int index = HomeRules::selectedIndex(m_items, providers().global.appState.pageLabel);
    if (m_pageIndex == index)
        return;
    // The order of the tests matters: without a first index there is nothing to defer, and m_homes
    // may still be null then.
    if (!fromItems && m_pageIndex.has_value() && m_homes->pageDriven()) {
        // The controller's view moves the page right after it sets the label; a label set
        // elsewhere is followed on the next turn.
        QPointer<HomeModel> self(this);
        // By the next turn showPage() may have set the index already; followLabel() then finds it
        // equal and does nothing. Following at once would overrule the view's own way of moving.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->followLabel(false);
        });
        return;
    }
    followLabel(fromItems);
}

void HomeModel::followLabel(bool fromItems)
{
    // Computed again because this may run a turn after updatePageController() looked, with other
    // items or another label.
    const int index = HomeRules::selectedIndex(m_items, providers().global.appState.pageLabel);
    if (m_pageIndex == index)
        return;
    const bool first = !m_pageIndex.has_value();
    m_pageIndex = index;
    if (first) {
        m_pageAnimated = false; // the view starts on its page
        emit pageIndexChanged();
        return;
    }
    // Offered entries changed under the page: follow it to its new place, animated; a page
    // change of the controller's is animated when it asks for it on the mobile bar.
    m_pageAnimated = fromItems || (providers().appSetting.state().isAnimateToPage && mobile());
    emit pageIndexChanged();
    if (fromItems) {
        QPointer<HomeModel> self(this);
        // Offering a new entry ahead of the current page moves it, say, from 1 to 2, and the
        // controller has to be told. That waits a turn, so the refresh now under way finishes
        // first.
        QTimer::singleShot(0, this, [self, index] {
            if (self && self->operations())
                self->operations()->toPage(index, true);
        });
    }
}

void HomeModel::showRows()
{
    QList<QVariantMap> table;
    for (const auto& item : navigationItems(providers().appSetting.state().openLogs)) {
        const QUrl url = DashboardModel::resolveComponent(HomeRules::pageUrl(item.label));
        table.append(QVariantMap{{u"label"_s, labelName(item.label)},
                                 {u"title"_s, HomeRules::pageTitle(item.label)},
                                 {u"icon"_s, HomeRules::iconCode(item.label)},
                                 {u"keep"_s, item.keep},
                                 {u"url"_s, url},
                                 {u"available"_s, DashboardModel::componentAvailable(url)}});
    }
    // The table holds every page the settings allow, with its component; the second list holds
    // only the offered entries and needs no URL.
    m_tableRows->assign(table);
    QList<QVariantMap> offered;
    for (const auto& item : m_items)
        offered.append(QVariantMap{{u"label"_s, labelName(item.label)},
                                   {u"title"_s, HomeRules::pageTitle(item.label)},
                                   {u"icon"_s, HomeRules::iconCode(item.label)}});
    m_itemRows->assign(offered);
}

// For each entry of the fixed table, taken with logs off, gives its place among the offered items,
// or -1 if it is not offered. If the table is A, B, C and the items are A, C, the result is 0, -1,
// 1.
QList<int> HomeModel::offeredIndexes() const
{
    QList<int> out;
    for (const auto& entry : navigationItems(false)) {
        int at = -1;
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (m_items[i].label == entry.label)
                at = int(i);
        out.append(at);
    }
    return out;
}

QString HomeModel::title() const
{
    return HomeRules::pageTitle(providers().currentPageLabel.state());
}

bool HomeModel::mobile() const
{
    return providers().viewWidth.isMobileView();
}

bool HomeModel::showLabel() const
{
    return providers().appSetting.state().showLabel;
}

void HomeModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void HomeModel::select(int index)
{
    // Changes nothing here: the selection returns through the page label and refresh().
    if (auto* ops = operations())
        ops->toPage(index, false);
}

// Sets only the index, not the page label. Indexes outside the offered items are ignored, as is
// the current one, so repeated calls send no signal.
void HomeModel::showPage(int index, bool animated)
{
    if (index < 0 || index >= m_items.size() || m_pageIndex == index)
        return;
    // Index and animation flag are both set before the signal, since a handler reads them
    // together.
    m_pageIndex = index;
    m_pageAnimated = animated;
    emit pageIndexChanged();
}

void HomeModel::toggleLabels()
{
    // showLabelChanged is not emitted here; it follows from the settings change through
    // refresh(false).
    providers().appSetting.updateState([](AppSettingProps props) {
        props.showLabel = !props.showLabel;
        return props;
    });
}

// Limits offset updates to one per 100 ms across all shells. With the last at 1000, a report at
// 1030 starts a 70 ms timer and one at 1060 merely replaces the pending size, which is applied at
// about 1100. If the clock has gone backwards the report is taken at once, as the negative
// difference would otherwise count as under 100 ms.
void HomeModel::reportBarSize(double width, double height)
{
    const Millis now = timers().now();
    auto& last = lastOffsetUpdate();
    // The first measurement always counts, so a bar that is built once still moves the toasts.
    if (last && now >= *last && now - *last < Millis(100)) {
        // The last report of a fast resize is applied when the 100 ms are over, so the toasts
        // end up clear of the bar's final size.
        m_pendingBarSize = QSizeF(width, height);
        if (!m_trailingReport) {
            const QPointer<HomeModel> self(this);
            m_trailingReport = timers().start(Millis(100) - (now - *last), [self] {
                if (!self)
                    return;
                // Cleared before the call below: another shell may have reported meanwhile, and
                // this one must then be able to start a new timer.
                self->m_trailingReport.reset();
                self->reportBarSize(self->m_pendingBarSize.width(), self->m_pendingBarSize.height());
            });
        }
        return;
    }
    last = now;
    // On mobile the toasts move up by the bar's height, so 80 gives (0, -80); otherwise they move
    // sideways by its width.
    const QPointF next = mobile() ? QPointF(0, -height) : QPointF(width, 0);
    if (next == m_safeMessageOffset)
        return;
    m_safeMessageOffset = next;
    emit safeMessageOffsetChanged();
}

} // namespace orv
