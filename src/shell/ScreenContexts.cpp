/*
 * Builds the contexts from which the screens get their services, and puts them into an engine.
 * Parts::of() draws the port interfaces from one ScreenPorts; the constructor spreads the parts,
 * together with the shared providers, selectors and preferences, over the contexts; provide()
 * hands them to an engine. The contexts hold pointers and callbacks into those services, which
 * must outlive them.
 */
#include "shell/ScreenContexts.h"

#include "app/Providers.h"
#include "app/Selectors.h"
#include "bridge/Preferences.h"
#include "model/TimerSource.h"
#include "services/PanelServices.h"
#include "app/PagePorts.h"
#include "shell/ScreenPorts.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"

#include <QDateTime>

namespace orv {

ScreenContexts::Parts ScreenContexts::Parts::of(ScreenPorts& ports, PanelServices& panel, const ProfileServices& profileServices,
                                                TimerSource& timers)
{
    // The one ScreenPorts object serves as each of the port interfaces. httpProxy and
    // carouselClock are not set here and keep their defaults.
    return Parts { .ports = ports,
        .profileActions = ports,
        .login = ports,
        .home = ports,
        .settings = ports,
        .live = ports,
        .panel = panel,
        .profileServices = profileServices,
        .timers = timers,
        .subscriptionImport = &ports,
        .operations = &ports,
        .proxies = &ports,
        .homes = &ports.homes() };
}

// m_live points at this object's own m_liveThrottle, so the throttle has to stay at its address
// while the context is in use.
ScreenContexts::ScreenContexts(const Parts& parts)
    : m_liveThrottle(parts.timers)
    , m_live { .ports = &parts.live, .timers = &parts.timers, .throttler = &m_liveThrottle }
    , m_client { .providers = &stateProviders(),
        .selectors = &selectors(),
        .operations = parts.operations,
        .timers = &parts.timers,
        .homes = parts.homes }
    , m_proxies { .actions = parts.proxies, .selectors = &selectors() }
    , m_settings { .providers = &stateProviders(), .selectors = &selectors() }
    , m_grid { .timers = &parts.timers }
{
    PagePorts& ports = parts.ports;
    PanelServices& panel = parts.panel;
    // Filled before the others, because the campus, dashboard and profiles contexts below take
    // pointers from it.
    m_page = PageContext{.api = &panel.api,
                         .config = &panel.config,
                         .preferences = &preferences(),
                         .providers = &stateProviders(),
                         .subscribeInfo = &panel.subscribeInfo,
                         .userInfo = &panel.userInfo,
                         .paymentSuccess = &panel.paymentSuccess,
                         .ports = &ports,
                         .dialogs = Dialogs::instance(),
                         .timers = &parts.timers,
                         .login = &parts.login,
                         .home = &parts.home,
                         .subscriptionImport = parts.subscriptionImport,
                         .profileServices = &parts.profileServices,
                         .settings = &parts.settings,
                         .nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); },
                         .httpProxy = parts.httpProxy};

    // The callbacks capture pointers to the panel's services rather than `parts`, which need not
    // last beyond the constructor.
    ConfigService* config = &panel.config;
    m_campus.fetchConfig = [config] { return config->fetchConfig(); };
    m_campus.providers = &stateProviders();
    m_campus.ports = &ports;
    // The wrapper is owned here and m_campus only borrows it. The dialogs instance is
    // dereferenced, so it must exist by now.
    m_campusDialogs = std::make_unique<KitCampusDialogs>(*m_page.dialogs);
    m_campus.dialogs = m_campusDialogs.get();
    // The three record callbacks use the same key, so a written record is the one read back or
    // removed.
    m_campus.readRecord = [] { return preferences().getString(CampusNetworkModel::kRecordKey); };
    m_campus.writeRecord
        = [](const QString& text) { return preferences().setString(CampusNetworkModel::kRecordKey, text); };
    m_campus.removeRecord = [] { (void)preferences().remove(CampusNetworkModel::kRecordKey); };

    // Without a clock of its own the carousel runs on the common timer source.
    m_carousel.clock = parts.carouselClock ? parts.carouselClock : &parts.timers;

    // Copies the callback set above; moved before that line, it would copy an empty one.
    m_dashboard.fetchConfig = m_campus.fetchConfig;
    ApiService* api = &panel.api;
    m_dashboard.fetchNotices = [api] { return api->fetchNotices(); };
    m_dashboard.paymentSuccess = m_page.paymentSuccess;

    m_profiles = ProfilesContext{.actions = &parts.profileActions,
                                 .api = m_page.api,
                                 .dialogs = m_page.dialogs,
                                 .profileServices = &parts.profileServices,
                                 .timers = m_page.timers,
                                 .now = [] { return QDateTime::currentDateTime(); },
                                 .selectors = &selectors()};
}

void ScreenContexts::provide(QQmlEngine& engine) const
{
    // Contexts are looked up by type. The MessageLayerContext that MessageManagerState::create()
    // needs is not among these, so the engine must get it separately.
    engine::provide(engine, m_page);
    engine::provide(engine, m_campus);
    engine::provide(engine, m_carousel);
    engine::provide(engine, m_dashboard);
    engine::provide(engine, m_profiles);
    engine::provide(engine, m_live);
    engine::provide(engine, m_client);
    engine::provide(engine, m_proxies);
    engine::provide(engine, m_settings);
    engine::provide(engine, m_grid);
}

} // namespace orv
