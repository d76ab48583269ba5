/*
 * Turns the reachability and transport notifications of QNetworkInformation into one signal
 * without arguments, and that signal into a callback. The source subscribes while it is
 * constructed, if a backend could be loaded; the manager knows only the abstract source, so
 * anything that emits the signal can drive it.
 */
#include "app/ConnectivityManager.h"

#include "model/CommonPrint.h"

#include <QNetworkInformation>

namespace orv {

NetworkInformationSource::NetworkInformationSource(QObject* parent) : ConnectivitySource(parent)
{
    // The default backend is loaded only when none with the reachability feature could be.
    attach(QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)
           || QNetworkInformation::loadDefaultBackend());
}

NetworkInformationSource::NetworkInformationSource(const QString& backend, QObject* parent) : ConnectivitySource(parent)
{
    attach(QNetworkInformation::loadBackendByName(backend));
}

void NetworkInformationSource::attach(bool loaded)
{
    QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        // Shared by every source in the process, so a second one without a backend stays silent.
        static bool logged = false;
        if (!logged) {
            logged = true;
            commonPrint().log(QStringLiteral("connectivity changes are not observed: no network information backend"));
        }
        return;
    }
    m_available = true;
    // Both signals carry a value that notify() drops. A change that alters reachability and medium
    // together is therefore reported twice.
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationSource::notify);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationSource::notify);
}

void NetworkInformationSource::notify()
{
    emit connectivityChanged();
}

ConnectivityManager::ConnectivityManager(ConnectivitySource& source, std::function<void()> onConnectivityChanged,
                                         QObject* parent)
    : QObject(parent), m_onConnectivityChanged(std::move(onConnectivityChanged))
{
    // Connected with this as context: the subscription ends with the manager.
    connect(&source, &ConnectivitySource::connectivityChanged, this, [this] {
        if (m_onConnectivityChanged)
            m_onConnectivityChanged();
    });
}

std::function<void()> ConnectivityManager::shellCallback(const ManagerHooks& hooks)
{
    // The hooks are captured by copy, so the returned function stays usable after `hooks` is gone.
    return [updateLocalIp = hooks.updateLocalIp, addCheckIpNumDebounce = hooks.addCheckIpNumDebounce] {
        detail::callHook(updateLocalIp);
        detail::callHook(addCheckIpNumDebounce);
    };
}

} // namespace orv
