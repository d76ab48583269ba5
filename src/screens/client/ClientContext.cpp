#include "screens/client/ClientContext.h"

#include <QQmlEngine>

namespace orv {

ClientContext* ClientContext::instance()
{
    static ClientContext* const object = new ClientContext; // lives as long as the process
    return object;
}

ClientContext* ClientContext::create(QQmlEngine*, QJSEngine*)
{
    ClientContext* object = instance();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

void ClientContext::attach(StateProviders* providers, Selectors* selectors, ClientOperations* operations)
{
    m_providers = providers;
    m_selectors = selectors;
    m_operations = operations;
    emit attached();
}

StateProviders& ClientContext::providers()
{
    return m_providers ? *m_providers : stateProviders();
}

Selectors& ClientContext::selectors()
{
    return m_selectors ? *m_selectors : orv::selectors();
}

} // namespace orv
