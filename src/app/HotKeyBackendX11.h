#pragma once

// Global hot keys on X11: passive key grabs on the root window over a connection of our own,
// read through a socket notifier (no GUI library involved). NumLock and, unless it is asked for,
// CapsLock do not change whether a key matches.

#include "app/HotKeyBackend.h"

#include <memory>

namespace orv {

class HotKeyBackendX11 final : public HotKeyBackend {
    Q_OBJECT
public:
    // `display` empty: the display of $DISPLAY. Without a display every registration fails.
    explicit HotKeyBackendX11(const QString& display = {}, QObject* parent = nullptr);
    ~HotKeyBackendX11() override;

    bool isConnected() const;

    QCoro::Task<> unregisterAll() override;
    QCoro::Task<bool> registerHotKey(const HotKeyRegistration& registration) override;

private:
    void ungrabAll();
    bool grab(const HotKeyRegistration& registration);
    void readEvents();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orv
