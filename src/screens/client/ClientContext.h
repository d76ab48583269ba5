#pragma once

// The context the client screens run in: the state containers and selectors they read, the
// controller operations they call. C++ fills it once at wiring time (tests with their own
// state); QML reads it as the ClientContext singleton. Unset state falls back to the
// process-wide containers.

#include "app/Providers.h"
#include "app/Selectors.h"
#include "screens/client/ClientOperations.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class ClientContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ClientContext* instance();
    static ClientContext* create(QQmlEngine*, QJSEngine*);

    // `operations` may be null: the calls are then dropped.
    void attach(StateProviders* providers, Selectors* selectors, ClientOperations* operations);

    StateProviders& providers();
    Selectors& selectors();
    ClientOperations* operations() const { return m_operations; }

signals:
    void attached();

private:
    ClientContext() = default;
    StateProviders* m_providers = nullptr;
    Selectors* m_selectors = nullptr;
    ClientOperations* m_operations = nullptr;
};

} // namespace orv
