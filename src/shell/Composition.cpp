#include "shell/Composition.h"
#include "shell/RendererChoice.h"

#include "app/ControllerPorts.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "bridge/AppLinks.h"
#include "bridge/AppPath.h"
#include "bridge/AutoLaunch.h"
#include "bridge/ClashCore.h"
#include "bridge/ClashService.h"
#include "bridge/CoreLink.h"
#include "bridge/LinkManager.h"
#include "bridge/Picker.h"
#include "bridge/PlatformHelpers.h"
#include "bridge/Preferences.h"
#include "bridge/SingleInstanceLock.h"
#include "bridge/System.h"
#include "bridge/TarnvikHttpOverrides.h"
#include "bridge/WindowExtManager.h"
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/Other.h"
#include "model/PrivateFiles.h"
#include "model/Timing.h"
#include "services/PanelServices.h"
#include "services/Request.h"
#include "shell/ControllerWiring.h"
#include "shell/MessageManager.h"
#include "shell/ProcessWiring.h"
#include "shell/RefreshTimers.h"
#include "shell/ScreenContexts.h"
#include "shell/ScreenPorts.h"
#include "shell/ShaderCache.h"
#include "shell/ShellAppearance.h"
#include "shell/LayoutDirection.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellInteraction.h"
#include "shell/Tray.h"
#include "shell/Window.h"
#include "shell/WindowManager.h"
#include "widgets/EngineContext.h"
#include "widgets/HiddenTextAccessible.h"
#include "widgets/LinkOpener.h"
#include "widgets/Dialogs.h"
#include "widgets/QtFileDialogs.h"
#include "widgets/Render.h"
#include "widgets/Theme.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <exception>

namespace orv {

using namespace Qt::StringLiterals;

namespace {
QString failureText(const std::exception_ptr& error)
{
    return GlobalState::errorText(error);
}

QCoro::Task<void> finished()
{
    co_return;
}

// Called by the engine from its loader threads too.
class EngineNetworkFactory final : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override { return TarnvikHttpOverrides::createHttpClient(parent); }
};
} // namespace

// Qt's own proxy lookup sends localhost direct; the client's requests follow the installed
// decision, localhost included.
namespace {
TimerSource& runTimers(const Composition::Options& options)
{
    if (!options.timers)
        qFatal("The composition was built without a timer source");
    return *options.timers;
}
} // namespace

Composition::Composition(Options options)
    : m_options(std::move(options))
    , m_panel(std::make_shared<PanelServices>(runTimers(m_options)))
    , m_debouncer(runTimers(m_options))
    , m_messages(std::make_unique<MessageManagerState>(runTimers(m_options)))
    , m_messageLayer{.messages = m_messages.get()}
    , m_httpProxy([](const QUrl& url) { return TarnvikHttpOverrides::proxyFor(url); })
{
    if (!m_options.coreLink)
        qFatal("The composition was built without a core link");
    // Before the first window exists.
    if (softwareRendererByDefault())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    a11y::maskPasswordFields();
    // The kit's notices join every other notice in the window's one stack.
    Dialogs::instance()->setNoticeStack([](const QString& text) { globalState().showNotifier(text); });
    followCatalogDirection(this);
}

Composition::~Composition()
{
    // The environment outlives this composition: its handler must not call into it.
    ShellEnvironment::instance()->setViewWidthHandler({});
    if (m_timers)
        m_timers->cancel();
    globalState().setInteraction(nullptr);
}

QQuickWindow* Composition::rootWindow() const
{
    return m_window ? m_window->window() : nullptr;
}

void Composition::connectHost()
{
    HostLink* host = m_options.host;
    // The host's channel as seen from here: its answers, or "not implemented" without a host.
    messenger().channel(AutoLaunch::kChannel).setMethodCallHandler([host](const MethodCall& call) {
        if (host && host->callHost)
            return host->callHost(AutoLaunch::kChannel, call);
        return MethodReply::notImplemented();
    });
    (void)windowExtManager(); // the window-events channel listens from now on
    if (host)
        host->callApp = [](const QString& channel, const MethodCall& call) {
            return messenger().channel(channel).invokeMethod(call.method, call.arguments);
        };
}

bool Composition::takeInstanceLock()
{
    if (singleInstanceLock().acquire(appPath().lockFilePath()))
        return true;
    // The running copy comes forward, and takes the link when there is one.
    AppLinks::forward(AppLinks::linkFromArguments(m_options.arguments));
    return false;
}

void Composition::reopen()
{
    HostLink* host = m_options.host;
    QQuickWindow* shown = rootWindow();
    if (!shown)
        return; // not built yet: it shows by itself as the start-up goes on
    if (host && host->reopen) {
        host->reopen();
        // Drawing was paused when the window was hidden.
        if (m_render && shown->isVisible())
            m_render->resume();
        return;
    }
    if (!shown->isVisible())
        detach(m_window->show());
}

// Files left by earlier versions, which wrote with the process's mask, and the temporary files of
// writes a kill cut short. Only the running copy does this, so no write of another is touched.
void Composition::mendFolderModes()
{
    const QStringList folders{appPath().homeDirPath(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                              QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        if (const int changed = PrivateFiles::mend(folder); changed > 0)
            commonPrint().log(u"Made private or removed %1 entries in %2"_s.arg(changed).arg(folder));
    }
}

int Composition::exec()
{
    globalState().isService = false;
    // Everything the client, Qt and the core (which inherits the mask) create is the user's alone.
    PrivateFiles::restrictCreationMask();
    // Before anything binds or starts: a second copy leaves without a core, a socket or a word.
    if (!takeInstanceLock())
        return 0;
    mendFolderModes();
    connectHost();
    AppLinks& links = linkManager().appLinks();
    links.setInitialLink(AppLinks::linkFromArguments(m_options.arguments));
    connect(&links, &AppLinks::reopenRequested, this, &Composition::reopen, Qt::UniqueConnection);
    links.listen();

    QTimer::singleShot(0, this, [this] { detach(startUp()); });
    return QCoreApplication::exec();
}

QCoro::Task<> Composition::startUp()
{
    try {
        QCoro::Task<int> asking = system().version();
        const int systemVersion = co_await asking;
        const int version = m_options.systemVersion.value_or(systemVersion);

        // The link first: a core that fails to start keeps neither the settings nor the window
        // from coming up.
        CoreLink& link = coreLink();
        QCoro::Task<bool> preloading = link.core().preload();
        const bool bound = co_await preloading;
        if (!bound)
            commonPrint().log(lcCoreLink(), u"The core socket cannot be bound"_s);

        m_interaction = std::make_unique<ShellInteraction>(*m_messages);
        GlobalStateServices services;
        const QString packageVersion = m_options.version;
        services.packageInfo = [packageVersion] {
            return PackageInfo{u"Orvane"_s, u"orvane"_s, packageVersion, u""_s};
        };
        services.getConfig = [] { return preferences().getConfig(); };
        services.getClashConfig = []() -> std::optional<ClashConfig> {
            try {
                return preferences().getClashConfig();
            } catch (...) {
                // A damaged legacy entry is left where it is and not migrated.
                commonPrint().log(u"The legacy core configuration cannot be read"_s);
                return std::nullopt;
            }
        };
        services.clearClashConfig = [] { preferences().clearClashConfig(); };
        services.saveConfig = [](const Config& config) { return preferences().saveConfig(config); };
        services.loadCatalog = [](const QLocale& locale) {
            AppLocalizations::load(AppLocalizationDelegate::resolve(LocaleId::fromQLocale(locale)));
            return finished();
        };
        services.userAgent = [](const PackageInfo& info) { return PackageInfoExtension::ua(info.version); };
        CoreLink* linkOfRun = &link;
        services.startListener = [linkOfRun]() -> QCoro::Task<bool> {
            QCoro::Task<> starting = linkOfRun->core().startListener();
            co_await starting;
            co_return true;
        };
        services.stopListener = [linkOfRun]() -> QCoro::Task<bool> {
            QCoro::Task<> stopping = linkOfRun->core().stopListener();
            co_await stopping;
            co_return true;
        };
        services.screenSize = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? QSizeF(screen->size()) : QSizeF();
        };
        services.timers = &timers();
        globalState().setServices(std::move(services));
        globalState().setInteraction(m_interaction.get());
        ProcessWiring::remoteServices(*m_panel, m_httpProxy);
        ProcessWiring::catalogTexts(*m_panel, link.service());
        // Bound at the preload already; bound again when the link served an earlier client.
        link.service().start();
        try {
            QCoro::Task<void> initialising = globalState().initApp(version);
            co_await initialising;
        } catch (...) {
            // The window still comes up; the controller's store check deals with the store.
            commonPrint().log(u"The settings cannot be read: "_s + failureText(std::current_exception()));
            AppLocalizations::load(AppLocalizationDelegate::resolve(LocaleId::fromQLocale(QLocale::system())));
        }

        // Every HTTP request of the client goes through the core while it runs. The decision
        // keeps the port it reads, so it outlives this composition safely.
        TarnvikHttpOverrides::install(
            [runningPort = m_runningPort] {
                const int port = runningPort->load();
                return port > 0 ? std::optional<int>(port) : std::nullopt;
            },
            [credential = m_proxyCredential] { return credential->get(); });

        buildInterface(version);
        wireControllerAndManagers();
        emit interfaceReady();
        // The first frame of a hidden window is the built tree; the controller shows the window.
        QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
    } catch (...) {
        commonPrint().log(u"Start-up failed: "_s + failureText(std::current_exception()));
        // Nobody is left with a running process and no window.
        QCoreApplication::exit(1);
    }
}

void Composition::buildInterface(int version)
{
    ShellEnvironment::instance()->setVersion(version);
    globalState().appState.version = version;
    (void)stateProviders(); // the containers read the state initApp left
    m_appearance = std::make_unique<ShellAppearance>(stateProviders(), *Theme::instance());
    m_appearance->apply();

    // Every outside address leaves through this one opener (QML sees it as LinkOpener).
    m_urlHandler = std::make_unique<DesktopUrlHandler>();
    m_linkOpener = std::make_unique<LinkOpener>(*m_urlHandler);
    LinkOpener::install(m_linkOpener.get());

    dropDamagedShaders(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    // The ports exist before any page; the controller behind them comes with the wiring.
    // Read anew for every download: a changed global User-Agent applies to the next one.
    m_downloads = std::make_unique<Request>(timers(), Request::Options{
        .userAgent = [] { return globalState().ua(); },
        .installedVersion = [] { return globalState().packageInfo.version; },
        .proxyDecision = m_httpProxy,
        .api = &m_panel->api});
    m_profilePaths = std::make_unique<AppPathProfilePaths>(appPath());
    m_profileValidator = std::make_unique<CoreConfigValidator>(coreLink().core());
    m_profileServices = ProfileServices{.downloader = m_downloads.get(),
                                        .validator = m_profileValidator.get(),
                                        .paths = m_profilePaths.get(),
                                        .timers = &timers()};
    m_screens = std::make_unique<ScreenPorts>(coreLink().core(), globalState().interaction(), *m_downloads, m_homes);
    ScreenContexts::Parts parts = ScreenContexts::Parts::of(*m_screens, *m_panel, m_profileServices, timers());
    parts.carouselClock = m_options.carouselClock;
    parts.httpProxy = m_httpProxy;
    m_contexts = std::make_unique<ScreenContexts>(parts);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_contexts->provide(*m_engine);
    engine::provide(*m_engine, m_messageLayer);
    // The engine's own HTTP clients (the panel's pictures) follow the one routing decision,
    // localhost included, and the client's bounds.
    m_networkFactory = std::make_unique<EngineNetworkFactory>();
    m_engine->setNetworkAccessManagerFactory(m_networkFactory.get());
    // Qt.quit() tears the interface down: through the dispose sequence, not straight out of the
    // event loop past the exit sequence.
    disconnect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(), nullptr);
    disconnect(m_engine.get(), &QQmlEngine::exit, QCoreApplication::instance(), nullptr);
    connect(m_engine.get(), &QQmlEngine::quit, this, [this] { detach(dispose()); });
    connect(m_engine.get(), &QQmlEngine::exit, this, [this](int) { detach(dispose()); });
    m_engine->addImportPath(u"qrc:/qt/qml"_s); // the modules built into the program
    m_engine->load(QUrl(u"qrc:/qt/qml/Orvane/Shell/Application.qml"_s));
    QQuickWindow* root = nullptr;
    for (QObject* object : m_engine->rootObjects())
        if ((root = qobject_cast<QQuickWindow*>(object)))
            break;
    if (!root)
        throw std::runtime_error("the interface cannot be loaded");

    m_window = std::make_unique<Window>();
    m_window->attach(root);
    m_frameGate = std::make_unique<WindowFrameGate>(root);
    m_render = std::make_unique<Render>(*m_frameGate, m_debouncer);
    m_window->setRender(m_render.get());
    m_window->init(version, globalState().config.windowProps);
    system().setWindow(m_window.get());
    // The pickers ask with Qt's own file dialog.
    static QtFileDialogs fileDialogs;
    picker().setDialogs(&fileDialogs);
}

void Composition::wireControllerAndManagers()
{
    StateProviders& providers = stateProviders();

    TrayEnvironment trayEnv;
    trayEnv.isSignedIn = [this] { return m_panel->api.token().has_value(); };
    trayEnv.showWindow = [this] { detach(m_window->show()); };
    trayEnv.copyText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    trayEnv.wakeRendering = [this] { m_render->active(); };
    trayEnv.text = [](const QString& key) { return AppLocalizations::messageByKey(key); };
    m_tray = std::make_unique<Tray>(nullptr, trayEnv);

    // The controller and the managers; the tray manager rebuilds the tray from the tray state.
    m_wiring = std::make_unique<ControllerWiring>(coreLink(), timers(), *m_messages, *m_window, *m_screens,
                                                  m_profileServices, m_tray.get(), m_render.get());
    m_controller = &m_wiring->shellController();
    m_tray->setController(m_controller);

    // The HTTP proxy decision follows the running state, and the credential the running profile
    // asks for (its file changes with an update, which changes the profile list).
    auto followPort = [this, &providers, readFor = std::make_shared<std::optional<std::pair<QString, QDateTime>>>()] {
        const bool running = providers.runTime.isStart();
        // Read again only when the running profile or its file changed (the run time ticks, and a
        // pick or a fold changes the profile's record, not its file).
        const std::optional<Profile> profile = running ? providers.global.config.currentProfile() : std::nullopt;
        std::optional<std::pair<QString, QDateTime>> readable;
        if (profile) {
            QDateTime modified;
            try {
                modified = QFileInfo(appPath().getProfilePath(profile->id)).lastModified();
            } catch (const std::exception&) {
                // Read below, where such an id carries no credential.
            }
            readable.emplace(profile->id, modified);
        }
        if (readable != *readFor) {
            *readFor = readable;
            std::optional<ProxyCredential> credential;
            try {
                QFile file(profile ? appPath().getProfilePath(profile->id) : QString());
                if (profile && file.open(QIODevice::ReadOnly))
                    credential = profileCredential(file.readAll());
            } catch (const std::exception&) {
                // A profile id that names no file of ours carries no credential.
            }
            m_proxyCredential->set(std::move(credential));
        }
        *m_runningPort = running ? providers.patchClashConfig.state().mixedPort : 0;
    };
    connect(&providers.runTime, &Observable::changed, this, followPort);
    connect(&providers.patchClashConfig, &Observable::changed, this, followPort);
    connect(&providers.currentProfileId, &Observable::changed, this, followPort);
    connect(&providers.profiles, &Observable::changed, this, followPort);
    followPort();

    m_windowManager = std::make_unique<WindowManager>(
        *m_controller, providers, windowExtManager(),
        [](bool value) { return autoLaunch().updateStatus(value); }, m_debouncer);
    m_windowManager->setRender(m_render.get());
    m_windowManager->attach(*m_window);

    ShellEnvironment::instance()->setViewWidthHandler([this](double width) {
        if (m_controller)
            m_controller->updateViewWidth(width);
    });
    m_timers = std::make_unique<RefreshTimers>(
        *m_controller, [this](std::function<void()> fn) { afterNextFrame(std::move(fn)); }, timers());
    m_timers->start();
}

QCoro::Task<> Composition::dispose()
{
    if (m_disposing || !m_wiring)
        co_return;
    m_disposing = true;
    linkManager().destroy();
    if (m_timers)
        m_timers->cancel();
    AppController& controller = m_wiring->controller();
    QCoro::Task<> closing = coreLink().core().destroy();
    co_await closing;
    QCoro::Task<> saving = controller.savePreferences();
    co_await saving;
    QCoro::Task<> exiting = controller.handleExit();
    co_await exiting;
}

AppController* Composition::controller() const
{
    return m_wiring ? &m_wiring->controller() : nullptr;
}

PagePorts* Composition::pagePorts() const
{
    return m_screens.get();
}

void Composition::afterNextFrame(std::function<void()> fn)
{
    QQuickWindow* root = rootWindow();
    if (!root) {
        fn();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        root, &QQuickWindow::frameSwapped, this,
        [connection, fn = std::move(fn)] {
            QObject::disconnect(*connection);
            fn();
        },
        Qt::QueuedConnection);
    root->requestUpdate();
}

void Composition::afterFirstFrame()
{
    auto run = [](Composition* self, const std::shared_ptr<PanelServices>& services) -> QCoro::Task<> {
        const std::shared_ptr<PanelServices> panel = services;
        self->m_controller->updateSystemColorSchemes(self->m_appearance->systemColorSchemes());
        try {
            QCoro::Task<> initialising = self->m_controller->init();
            co_await initialising;
        } catch (...) {
            commonPrint().log(u"init failed: "_s + failureText(std::current_exception()));
        }
        self->m_controller->initLink();
        try {
            static const InitService service;
            QCoro::Task<> remote = service.initApp(panel->config, self->timers());
            co_await remote;
        } catch (...) {
            commonPrint().log(u"initApp failed: "_s + failureText(std::current_exception()));
        }
    };
    detach(run(this, m_panel));
}

} // namespace orv
