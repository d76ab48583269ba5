#pragma once

// Tells its owner about every change of the machine's network connectivity, so the shown local
// address is read again and the public address re-checked. The platform's notifications come
// through a ConnectivitySource; the product's reads QNetworkInformation.

#include "app/ManagerHooks.h"

#include <QObject>

#include <functional>

namespace orv {

class ConnectivitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // One per platform notification, whatever the new connectivity is.
    void connectivityChanged();
};

// Reachability and transport changes of the system's network information backend. Without a
// backend (no network manager running) it logs that once and never reports anything.
class NetworkInformationSource final : public ConnectivitySource {
    Q_OBJECT
public:
    explicit NetworkInformationSource(QObject* parent = nullptr);
    // Only the named backend is tried.
    explicit NetworkInformationSource(const QString& backend, QObject* parent = nullptr);
    bool isAvailable() const { return m_available; }

private:
    void attach(bool loaded);
    void notify();

    bool m_available = false;
};

class ConnectivityManager final : public QObject {
    Q_OBJECT
public:
    ConnectivityManager(ConnectivitySource& source, std::function<void()> onConnectivityChanged,
                        QObject* parent = nullptr);

    // What the shell passes: read the local address again (not awaited), then schedule a
    // re-check of the public address.
    static std::function<void()> shellCallback(const ManagerHooks& hooks);

private:
    std::function<void()> m_onConnectivityChanged;
};

} // namespace orv
