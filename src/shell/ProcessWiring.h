#pragma once

// What the composition root hands the services of the lower layers, which cannot
// reach the global state, the catalog or the platform themselves: the download client's
// User-Agent and installed version, the routing of the client's own HTTP requests, the
// catalog's texts for the bridge and the panel records, the machine's network interfaces, the
// client's own log lines into the in-app log, and the platform's application state and colour
// scheme for the lifecycle manager.

#include "services/HttpClient.h"

#include <QObject>

namespace orv {

class AppController;
class AppStateManager;
class ClashService;
class DesktopColorScheme;
struct PanelServices;

namespace ProcessWiring {

// The routing of the HTTP clients of the panel client and the remote configuration.
void remoteServices(PanelServices& panel, const HttpClient::ProxyDecision& decision);
// The catalog texts of the core link, the preference store and the panel client's empty plan,
// and the preference store's notice.
void catalogTexts(PanelServices& panel, ClashService& link);
// The client's log lines reach the in-app log through `controller` until detached; lines of
// other threads are handed over on the interface thread.
void attachClientLog(AppController& controller, QObject& context);
void detachClientLog();

} // namespace ProcessWiring

// Feeds the lifecycle manager the application's state (active, inactive, hidden, suspended),
// the platform brightness (the desktop's colour scheme where it publishes one, else the palette's
// lightness), at once and on every change, and the pointer, keys and exposure of the client's
// windows.
class PlatformStateFeed final : public QObject {
public:
    explicit PlatformStateFeed(AppStateManager& manager, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportBrightness();

    AppStateManager& m_manager;
    DesktopColorScheme* m_colorScheme = nullptr;
};

} // namespace orv
