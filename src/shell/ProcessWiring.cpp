/*
 * Connects the lower services to the global state, the catalog and the platform. catalogTexts()
 * hands over callbacks that read texts and state when called, and attachClientLog() carries log
 * lines to the controller on the context object's thread. PlatformStateFeed listens to the
 * application object and the desktop colour scheme and turns what it hears into calls on the
 * lifecycle manager, beginning with a brightness report from its constructor.
 */
#include "shell/ProcessWiring.h"

#include "app/AppController.h"
#include "app/AppStateManager.h"
#include "app/GlobalState.h"
#include "bridge/ClashService.h"
#include "bridge/DesktopColorScheme.h"
#include "bridge/DesktopProxy.h"
#include "bridge/PlatformHelpers.h"
#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "services/PanelRecords.h"
#include "services/PanelServices.h"
#include "services/Request.h"
#include "shell/ShellAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

namespace orv {

void ProcessWiring::remoteServices(PanelServices& panel, const HttpClient::ProxyDecision& decision)
{
    panel.api.client().setProxyDecision(decision);
    panel.config.client().setProxyDecision(decision);
}

void ProcessWiring::catalogTexts(PanelServices& panel, ClashService& link)
{
    // Looked up at each use, so they follow the language.
    BridgeTexts texts;
    texts.coreNoAnswer = [] { return AppLocalizations().coreNoAnswer(); };
    texts.coreRequestTooLarge = [] { return AppLocalizations().coreRequestTooLarge(); };
    texts.secureStoreUnavailable = [] { return AppLocalizations().secureStoreUnavailable(); };
    texts.systemProxyUnsupported = [] { return AppLocalizations().systemProxyUnsupported(); };
    texts.webDavPasswordNotSaved = [] { return AppLocalizations().webDavPasswordNotSaved(); };
    link.setTexts(texts);
    const auto notice = [](const QString& text) { globalState().showNotifier(text); };
    preferences().setTexts(texts);
    preferences().setNotifier(notice);
    // Only the desktop implementation takes texts, a notifier and a port; for any other the cast
    // gives null and the block is skipped.
    if (auto* desktop = dynamic_cast<systemproxy::DesktopProxy*>(systemproxy::proxy())) {
        desktop->setTexts(texts);
        desktop->setNotifier(notice);
        // Read at each call, so a changed mixed port needs no new wiring.
        desktop->setOwnPort([] { return globalState().config.patchClashConfig.mixedPort; });
    }
    panel.api.setUnknownPlanName([] { return AppLocalizations().unknownPlan(); });
}

void ProcessWiring::attachClientLog(AppController& controller, QObject& context)
{
    // The sink keeps a bare pointer to the controller, which must therefore live until the sink is
    // detached or `context` is gone; after that, lines are dropped before the pointer is used.
    AppController* target = &controller;
    const QPointer<QObject> alive(&context);
    commonPrint().attachSink([target, alive](const QString& line) {
        Log log;
        log.logLevel = LogLevel::info;
        log.payload = line;
        QObject* owner = alive.data();
        if (!owner)
            return;
        // On the owner's thread the line is added at once. From another thread it is queued to the
        // owner, and Qt discards the queued call if the owner is destroyed first.
        if (QThread::currentThread() == owner->thread()) {
            target->addLog(log);
            return;
        }
        // The log list belongs to the interface thread; the line waits for it there.
        QMetaObject::invokeMethod(
            owner, [target, log] { target->addLog(log); }, Qt::QueuedConnection);
    });
}

void ProcessWiring::detachClientLog()
{
    commonPrint().detachSink();
}

PlatformStateFeed::PlatformStateFeed(AppStateManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    // Without a GUI application there are no states or window events to follow; the brightness is
    // still reported.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            m_manager.didChangeAppLifecycleState(AppStateManager::lifecycleStateOf(state));
        });
        // A filter on the application object sees the events of every object in the main thread,
        // so no window has to register itself.
        app->installEventFilter(this);
    }
    // The desktop's own light or dark preference, where it publishes one, and its changes.
    m_colorScheme = new DesktopColorScheme(this);
    connect(m_colorScheme, &DesktopColorScheme::changed, this, &PlatformStateFeed::reportBrightness);
    reportBrightness(); // the platform reports its brightness once at start
}

bool PlatformStateFeed::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
        if (watched == QCoreApplication::instance())
            reportBrightness();
        break;
    // A window of the client that is pointed at, typed into or uncovered is being looked at,
    // focused or not: it draws again.
    case QEvent::Enter:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::Expose:
        // The same input can pass on to the items inside the window; testing for the window itself
        // keeps those repeats out.
        if (watched->isWindowType())
            m_manager.onPointerHover();
        break;
    default:
        break;
    }
    // The base filter returns false, so events are only watched and still reach their target.
    return QObject::eventFilter(watched, event);
}

void PlatformStateFeed::reportBrightness()
{
    // The palette's answer stands unless the desktop states a preference: a light palette with a
    // dark preference reports dark.
    bool dark = ShellAppearance::isDark(ThemeMode::system);
    // The event filter is installed before m_colorScheme is set; an event in between would find it
    // null and fall back to the palette.
    switch (m_colorScheme ? m_colorScheme->preference() : DesktopColorScheme::Preference::none) {
    case DesktopColorScheme::Preference::dark:
        dark = true;
        break;
    case DesktopColorScheme::Preference::light:
        dark = false;
        break;
    case DesktopColorScheme::Preference::none:
        break; // the palette's lightness
    }
    m_manager.didChangePlatformBrightness(dark ? Brightness::dark : Brightness::light);
}

} // namespace orv
