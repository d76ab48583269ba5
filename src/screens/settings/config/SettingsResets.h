#pragma once

// The resets of the settings pages that restore more than one field: each puts its records
// back to a fresh installation's and touches nothing else. A single field's reset is its
// row's (SettingField::reset). One per engine, over the SettingsContext the engine was handed.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class StateProviders;
struct SettingsContext;

class SettingsResets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The engine's own, over the context it was handed.
    static SettingsResets* create(QQmlEngine* engine, QJSEngine*);
    // One over a test's own context.
    explicit SettingsResets(const SettingsContext& context, QObject* parent = nullptr);

    // The network page's reset: the VPN options and the TUN record to their defaults; nothing
    // else, the system-proxy settings included, changes.
    Q_INVOKABLE void resetNetwork();
    // The DNS page's reset: the DNS record to its default; the override flag stays.
    Q_INVOKABLE void resetDns();

private:
    StateProviders& m_providers;
};

} // namespace orv
