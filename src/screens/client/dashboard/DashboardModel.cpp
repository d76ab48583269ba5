/*
 * Drives the dashboard page: which tiles it shows and in how many columns, which QML file draws
 * each, and what is fetched when the page becomes current. follow() mirrors the dashboard selector
 * into m_tiles, m_columns and m_small, and signals only real changes. Edits go the other way:
 * save() writes the app settings. Each switch to the page starts two detached coroutines, one for
 * the notice pop-up and one for the carousel; both may outlive the model, so they hold a QPointer
 * to it and test that after each wait.
 */
#include "screens/client/dashboard/DashboardModel.h"

#include "screens/client/ClientOperations.h"
#include "widgets/EngineContext.h"

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/TimerSource.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

QString widgetName(DashboardWidget widget)
{
    const auto name = enumName(widget);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<DashboardWidget> widgetOf(const QVariant& item)
{
    const QString id = item.toMap().value(u"id"_s).toString();
    // The id is the enum name that tileItem() wrote. An item without an id, or with an unknown
    // one, gives none and is skipped by widgetsOf().
    return enumFromName<DashboardWidget>(id.toStdString());
}

QList<DashboardWidget> widgetsOf(const QVariantList& items)
{
    QList<DashboardWidget> out;
    for (const auto& item : items)
        if (const auto widget = widgetOf(item))
            out.append(*widget);
    return out;
}

QString jsonText(const Json& notice, const char* key, const QString& fallback)
{
    const auto it = notice.find(key);
    // Absent and null both mean the fallback. Any other type throws, which checkNotices() catches
    // and logs.
    if (it == notice.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw std::runtime_error(std::string("notice ") + key + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

namespace DashboardRules {

int columns(double viewWidth)
{
    // Four columns for each started 350 units of width, at least 8: 700 gives 2 steps and 8
    // columns, 701 gives 3 steps and 12, and 300 is raised from 4 to 8.
    return std::max(4 * int(std::ceil(viewWidth / 350)), 8);
}

QList<DashboardWidget> shownWidgets(const QList<DashboardWidget>& saved)
{
    QList<DashboardWidget> out;
    // Keeps the saved order. proxySelector is left out as it has a URL of its own in
    // proxySelectorUrl(), not a place among the tiles.
    for (const auto widget : saved)
        if (dashboardWidgetAvailable(widget) && widget != DashboardWidget::proxySelector
            && widget != DashboardWidget::intranetIp)
            out.append(widget);
    return out;
}

QList<DashboardWidget> addableWidgets(const QList<DashboardWidget>& current)
{
    QList<DashboardWidget> out;
    for (const auto widget : enumValues<DashboardWidget>())
        if (!current.contains(widget) && dashboardWidgetAvailable(widget) && widget != DashboardWidget::proxySelector)
            out.append(widget);
    return out;
}

QUrl componentUrl(DashboardWidget widget)
{
    const QString client = u"qrc:/qt/qml/Orvane/Screens/Client/"_s;
    switch (widget) {
    case DashboardWidget::proxySelector:
        return {client + u"ProxySelector.qml"_s};
    case DashboardWidget::outboundMode:
        return {client + u"OutboundMode.qml"_s};
    case DashboardWidget::trafficUsage:
        return {client + u"TrafficUsage.qml"_s};
    case DashboardWidget::systemProxyButton:
        return {client + u"SystemProxyButton.qml"_s};
    case DashboardWidget::intranetIp:
        return {client + u"IntranetIP.qml"_s};
    case DashboardWidget::tunButton:
        return {client + u"TUNButton.qml"_s};
    case DashboardWidget::campusNetwork:
        return {u"qrc:/qt/qml/Orvane/Screens/Panel/CampusNetworkWidget.qml"_s};
    }
    // Reached only by a value outside the enum's cases; the empty URL then counts as not
    // available.
    return {};
}

std::optional<NoticePopup> noticeToShow(const QList<Json>& notices, const QString& fallbackTitle)
{
    for (const auto& notice : notices) {
        if (!notice.is_object())
            throw std::runtime_error("notice is not an object");
        bool shown = false;
        // Accepts a flag or a whole number, where only 1 means shown: true and 1 show, while 0, 2,
        // null and an absent key do not. Any other type throws and ends the whole scan.
        if (const auto show = notice.find("show"); show != notice.end() && !show->is_null()) {
            if (show->is_boolean())
                shown = show->get<bool>();
            else if (show->is_number_integer())
                shown = show->get<qint64>() == 1;
            else
                throw std::runtime_error("notice show is neither a flag nor a number");
        }
        bool tagged = false;
        if (const auto tags = notice.find("tags"); tags != notice.end() && !tags->is_null()) {
            if (!tags->is_array())
                throw std::runtime_error("notice tags is not a list");
            // Entries that are no strings are passed over, and the comparison is exact, including
            // case.
            for (const auto& tag : *tags)
                if (tag.is_string() && tag.get<std::string>() == "OpenClash")
                    tagged = true;
        }
        if (!shown || !tagged)
            continue;
        // The first match wins, so the order of the list decides and a malformed notice after it
        // is never looked at.
        return NoticePopup{jsonText(notice, "title", fallbackTitle), jsonText(notice, "content", QString())};
    }
    return std::nullopt;
}

} // namespace DashboardRules

DashboardModel::DashboardModel(QObject* parent) : ClientViewModel(parent) {}

DashboardModel::DashboardModel(const ClientContext& context, const DashboardServices& services, QObject* parent)
    : ClientViewModel(context, parent)
    , m_services(&services)
{
    // Named with its class because virtual dispatch does not reach further than this class during
    // construction.
    DashboardModel::follow();
    watchPayments();
}

void DashboardModel::classBegin()
{
    ClientViewModel::classBegin();
    // The base call above has already run follow(). That works because follow() only queues
    // onCurrentChanged(), which needs the services in a later turn of the event loop.
    m_services = &engine::contextOf<DashboardServices>(*this);
    watchPayments();
}

void DashboardModel::follow()
{
    m_isCurrent = &selectors().isCurrentPage(PageLabel::dashboard);
    auto& dashboard = selectors().dashboardState;
    const auto refresh = [this, &dashboard] {
        const auto& state = dashboard.value();
        const auto shown = DashboardRules::shownWidgets(state.dashboardWidgets);
        // The selector also changes with the view width; comparing first keeps a resize from
        // making the page rebuild its tiles.
        if (shown != m_tiles) {
            m_tiles = shown;
            emit tilesChanged();
        }
        const int columns = DashboardRules::columns(state.viewWidth);
        const bool small = state.viewWidth < 400;
        if (columns != m_columns || small != m_small) {
            m_columns = columns;
            m_small = small;
            emit layoutChanged();
        }
    };
    // Run once by hand, as the connection below reports only later changes.
    refresh();
    connect(&dashboard, &Observable::changed, this, refresh);
    // The tiles carry their titles: a new language hands them out anew.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &DashboardModel::tilesChanged);
    (void)m_isCurrent->value();
    connect(m_isCurrent, &Observable::changed, this, &DashboardModel::onCurrentChanged);
    // The first value counts as a change: a page created as the current one activates.
    QTimer::singleShot(0, this, &DashboardModel::onCurrentChanged);
}

void DashboardModel::watchPayments()
{
    PaymentSuccessNotifier& payments = engine::required(services().paymentSuccess, *this, "payment notifier");
    connect(&payments, &PaymentSuccessNotifier::changed, this, &DashboardModel::paymentSucceeded);
}

const DashboardServices& DashboardModel::services() const
{
    return engine::required(m_services, *this, "dashboard services");
}

void DashboardModel::onCurrentChanged()
{
    const bool current = m_isCurrent->value();
    // The queued first call and the selector's signal can both arrive for one change; the
    // comparison lets only one of them activate the page.
    if (current == m_lastCurrent)
        return;
    m_lastCurrent = current;
    emit isCurrentChanged();
    if (!current)
        return;
    emit activated();
    // Neither is awaited: the notice check and the carousel load run side by side, and each
    // fetches the configuration for itself.
    detach(checkNotices());
    detach(loadCarouselData());
}

int DashboardModel::columns() const
{
    return m_columns;
}

bool DashboardModel::small() const
{
    return m_small;
}

namespace {

// The tile's header text, which also names it for a screen reader.
QString tileTitle(DashboardWidget widget)
{
    switch (widget) {
    case DashboardWidget::outboundMode:
        return appLocalizations().outboundMode();
    case DashboardWidget::trafficUsage:
        return appLocalizations().trafficUsage();
    case DashboardWidget::systemProxyButton:
        return appLocalizations().systemProxy();
    case DashboardWidget::intranetIp:
        return appLocalizations().intranetIP();
    case DashboardWidget::tunButton:
        return appLocalizations().tun();
    case DashboardWidget::campusNetwork:
        return appLocalizations().campusnetworkmode();
    default:
        // proxySelector has no case above, so its title is looked up in the catalog by its enum
        // name.
        return AppLocalizations::messageByKey(widgetName(widget));
    }
}

} // namespace

QVariantMap DashboardModel::tileItem(DashboardWidget widget)
{
    // Availability is tested on the resolved URL, so a file found in a subdirectory counts as
    // present.
    const QUrl url = resolveComponent(DashboardRules::componentUrl(widget));
    return {{u"id"_s, widgetName(widget)},
            {u"name"_s, widgetName(widget)},
            {u"title"_s, tileTitle(widget)},
            {u"crossAxisCellCount"_s, kDashboardWidgetCrossAxisCellCount},
            {u"url"_s, url},
            {u"available"_s, componentAvailable(url)}};
}

QVariantList DashboardModel::tiles() const
{
    QVariantList out;
    for (const auto widget : m_tiles)
        out.append(tileItem(widget));
    return out;
}

bool DashboardModel::isCurrent() const
{
    // Answers the value last announced, not the selector's, so a reader never sees a change before
    // isCurrentChanged.
    return m_lastCurrent;
}

QUrl DashboardModel::subscriptionCardUrl()
{
    return resolveComponent(QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/DashboardSubscriptionCard.qml"_s));
}

QUrl DashboardModel::proxySelectorUrl()
{
    return resolveComponent(DashboardRules::componentUrl(DashboardWidget::proxySelector));
}

QUrl DashboardModel::carouselUrl()
{
    return resolveComponent(QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/CarouselBanner.qml"_s));
}

QUrl DashboardModel::noticePageUrl()
{
    return resolveComponent(QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/NoticePage.qml"_s));
}

QUrl DashboardModel::noticeDialogUrl()
{
    return resolveComponent(QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/NoticeDialog.qml"_s));
}

QUrl DashboardModel::planDetailPageUrl()
{
    return resolveComponent(QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/PlanDetailPage.qml"_s));
}

bool DashboardModel::componentAvailable(const QUrl& url)
{
    // QFile names resources with a leading colon: qrc:/a/B.qml is looked up as :/a/B.qml.
    return url.scheme() == u"qrc" && QFile::exists(u':' + url.path());
}

QUrl DashboardModel::resolveComponent(const QUrl& url)
{
    if (url.scheme() != u"qrc" || componentAvailable(url))
        return url;
    const QFileInfo wanted(url.path());
    // Looks for the same file name in the wanted directory and below it, so a file moved from
    // Panel/ into a subdirectory of it is still found. When several match, the first one the
    // iterator meets is taken.
    QDirIterator it(u':' + wanted.path(), {wanted.fileName()}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return url;
    QUrl found(url);
    // mid(1) drops the colon of the resource path, which the URL's scheme already stands for.
    found.setPath(it.next().mid(1));
    return found;
}

QVariantList DashboardModel::addableTiles(const QVariantList& items) const
{
    QVariantList out;
    // Measured against the items handed in, not the saved widgets, so a tile removed in an unsaved
    // edit is offered again.
    for (const auto widget : DashboardRules::addableWidgets(widgetsOf(items)))
        out.append(tileItem(widget));
    return out;
}

void DashboardModel::save(const QVariantList& items)
{
    const QList<DashboardWidget> widgets = widgetsOf(items);
    // The new setting takes the items' order. The page's tiles are not touched here; they follow
    // through the selector's change signal.
    providers().appSetting.updateState([&widgets](AppSettingProps props) {
        props.dashboardWidgets = widgets;
        return props;
    });
    // Without a controller the change still shows, but no save is requested.
    if (auto* ops = operations())
        ops->savePreferencesDebounce();
}

QCoro::Task<> DashboardModel::checkNotices()
{
    // One check at a time: an activation while the panel is still being asked (the user went to
    // another page and back) would otherwise schedule a second pop-up of the same notice.
    if (m_hasCheckedNotices || m_checkingNotices)
        co_return;
    m_checkingNotices = true;
    QPointer<DashboardModel> self(this);
    // A copy, because the calls after a wait must not go through this, which may be gone by then.
    const DashboardServices services = this->services();
    std::optional<NoticePopup> popup;
    std::exception_ptr failure;
    try {
        QCoro::Task<RemoteConfig> configTask = services.fetchConfig();
        const RemoteConfig config = co_await configTask;
        // The notices are asked for only when the configuration switches them on, and not for a
        // model that went away meanwhile.
        if (self && config.notice == 1) {
            QCoro::Task<QList<Json>> noticesTask = services.fetchNotices();
            const QList<Json> notices = co_await noticesTask;
            if (self && !notices.isEmpty())
                popup = DashboardRules::noticeToShow(notices, appLocalizations().noticeCenter());
        }
    } catch (...) {
        // Kept instead of handled here, so that success and failure both go on to the code that
        // clears m_checkingNotices.
        failure = std::current_exception();
    }
    if (failure)
        commonPrint().log(u"检查公告时出错: "_s + GlobalState::errorText(failure));
    if (!self)
        co_return;
    // A failure, or no notice to show, leaves m_hasCheckedNotices false, so the next activation
    // asks again.
    self->m_checkingNotices = false;
    if (!popup)
        co_return;
    // The timer belongs to the timer source and is not cancelled with the model, hence the test
    // inside it.
    self->timers().start(Millis(500), [self, popup] {
        if (self)
            emit self->noticePopup(popup->title, popup->content);
    });
    // Set once the pop-up is scheduled, not when it appears, so coming back within the 500 ms does
    // not schedule another.
    self->m_hasCheckedNotices = true;
    emit self->hasCheckedNoticesChanged();
}

QCoro::Task<> DashboardModel::loadCarouselData()
{
    QPointer<DashboardModel> self(this);
    const DashboardServices services = this->services();
    std::optional<RemoteConfig> config;
    try {
        QCoro::Task<RemoteConfig> configTask = services.fetchConfig();
        config = co_await configTask;
    } catch (...) {
        config.reset();
    }
    if (!self)
        co_return;
    // A failed load takes the old banner away, and signals only if there was one.
    if (!config) {
        if (!self->m_carousel.isEmpty()) {
            self->m_carousel.clear();
            emit self->carouselChanged();
        }
        co_return;
    }
    QVariantList list;
    for (const auto& item : config->carousel)
        list.append(QVariantMap{{u"image"_s, item.Carouselimages}, {u"address"_s, item.Carouseladdress}});
    // Published in a later turn of the event loop, as the page may be rebuilding now.
    QTimer::singleShot(0, self.data(), [self, list] {
        // The list replaces the old one even when it is equal or empty, and the change is
        // signalled each time.
        if (!self)
            return;
        self->m_carousel = list;
        emit self->carouselChanged();
        commonPrint().log(list.isEmpty() ? u"轮播组件不显示"_s : u"数据已更新"_s);
    });
}

} // namespace orv
