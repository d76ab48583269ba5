#pragma once

// The client's root window for the window tests of the panel screens, made as the composition
// makes it: Application.qml loaded, the window service attached, the window shown on the test
// display, the shell's interaction and screen ports in place, and the navigator at its first
// page. A test class takes it as a base, so its screens reach `window`, `ports`, the panel
// services the screens are handed (`panelServices`) and the navigator's state by name.

#include "support/ClientSeed.h"
#include "support/QuickItems.h"

#include "bridge/CoreLink.h"
#include "screens/client/home/HomeModel.h"
#include "services/Deployment.h"
#include "services/PanelServices.h"
#include "services/Request.h"
#include "shell/MessageManager.h"
#include "shell/ScreenContexts.h"
#include "shell/ScreenPorts.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellInteraction.h"
#include "shell/Window.h"
#include "widgets/EngineContext.h"

#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace orvtest {

class RootWindow {
public:
    // "" once the window is shown at that size with the navigator at its first page; else what
    // went wrong.
    QString openRootWindow(int width, int height, int waitMs)
    {
        orv::ShellEnvironment::instance()->setVersion(10);
        // The screens' ports and contexts, handed to the engine before anything is loaded.
        interaction = std::make_unique<orv::ShellInteraction>(messages);
        ports = std::make_unique<orv::ScreenPorts>(coreLink.core(), interaction.get(), downloads, homes);
        contexts = std::make_unique<orv::ScreenContexts>(orv::ScreenContexts::Parts::of(*ports, panelServices, profileServices, timers));
        engine = std::make_unique<QQmlApplicationEngine>();
        contexts->provide(*engine);
        orv::engine::provide(*engine, messageLayer);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Shell/Application.qml")));
        if (engine->rootObjects().isEmpty())
            return QStringLiteral("Application.qml did not load");
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window)
            return QStringLiteral("the root object is not a window");
        service = std::make_unique<orv::Window>();
        service->attach(window);
        window->resize(width, height);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return QStringLiteral("the window was never exposed");
        if (!QTest::qWaitFor([this] { return navigator() && depth() == 1; }, waitMs))
            return QStringLiteral("the navigator never showed its first page");
        return {};
    }
    // The window with its engine goes first, then the screens' contexts and ports.
    void closeRootWindow()
    {
        engine.reset();
        window = nullptr;
        contexts.reset();
        ports.reset();
    }

    QQuickItem* navigator() const { return visibleItem(window, QStringLiteral("navigator")); }
    int depth() const { return navigator()->property("depth").toInt(); }
    QQuickItem* top() const { return navigator()->property("currentItem").value<QQuickItem*>(); }

protected:
    // The screens' and the core link's timers, on the event loop.
    orv::QtTimerSource timers;
    // The core link the screens' ports talk to.
    orv::CoreLink coreLink{timers};
    // The window's toasts.
    orv::MessageManagerState messages{timers};
    orv::MessageLayerContext messageLayer{.messages = &messages};
    // The panel client, the remote configuration and the account's holders of the screens.
    orv::PanelServices panelServices{timers};
    orv::Request downloads{timers, orv::Request::Options{.api = &panelServices.api}};
    // None of these screens downloads, checks or stores a profile.
    orv::ProfileServices profileServices;
    std::unique_ptr<orv::ShellInteraction> interaction;
    // The live home screens of the window's engine; outlives it.
    orv::HomeTracker homes;
    std::unique_ptr<orv::ScreenPorts> ports;
    std::unique_ptr<orv::ScreenContexts> contexts;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    std::unique_ptr<orv::Window> service;
};

// The demo panel's deployment (ClientSeed.h) as this process takes it, with no DNS-over-HTTPS
// resolver that answers.
inline orv::Deployment demoPanelDeploymentRecord(const QString& base)
{
    const QByteArray text = QJsonDocument(demoPanelDeployment(base, {QStringLiteral("http://127.0.0.1:9")})).toJson();
    return orv::fromJson<orv::Deployment>(orv::Json::parse(text.constBegin(), text.constEnd()));
}

} // namespace orvtest
