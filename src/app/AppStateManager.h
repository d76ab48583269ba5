#pragma once

// Reacts to the application's lifecycle, the platform brightness and pointer hover: going to the
// background saves the settings and lets the renderer pause; anything else, or the pointer
// moving over the window, resumes it. The shell feeds it the platform's notifications.

#include "app/ManagerHooks.h"

#include <QObject>

namespace orv {

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

class AppStateManager final : public QObject {
    Q_OBJECT
public:
    explicit AppStateManager(ManagerHooks hooks, QObject* parent = nullptr);

    static AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

    void didChangeAppLifecycleState(AppLifecycleState state);
    // Given the platform's current brightness.
    void didChangePlatformBrightness(std::optional<Brightness> brightness);
    // The pointer over a window of the client, or a key or an exposure there.
    void onPointerHover();

private:
    ManagerHooks m_hooks;
};

} // namespace orv
