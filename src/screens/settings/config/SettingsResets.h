#pragma once

// The resets of the settings pages that restore more than one field: each puts its records
// back to a fresh installation's and touches nothing else. A single field's reset is its
// row's (SettingField::reset).

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orv {

class SettingsResets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The network page's reset: the VPN options and the TUN record to their defaults; nothing
    // else, the system-proxy settings included, changes.
    Q_INVOKABLE static void resetNetwork();
    // The DNS page's reset: the DNS record to its default; the override flag stays.
    Q_INVOKABLE static void resetDns();
};

} // namespace orv
