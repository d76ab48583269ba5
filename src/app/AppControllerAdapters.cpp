// The real bridge objects behind the controller's ports.

#include "app/ControllerPorts.h"

#include "bridge/AppPath.h"
#include "bridge/ClashCore.h"
#include "bridge/ClashService.h"
#include "bridge/System.h"

namespace orv {

// A null `service` is allowed: reStart() and destroyService() then answer false without touching
// it.
ClashCoreControl::ClashCoreControl(ClashCore& core, ClashService* service) : m_core(core), m_service(service) {}

// Like most calls here this is a plain function, not a coroutine: it hands the core's own task to
// the caller, who awaits it directly.
QCoro::Task<bool> ClashCoreControl::isInit()
{
    return m_core.isInit();
}

QCoro::Task<bool> ClashCoreControl::init()
{
    return m_core.init();
}

// This layer makes no copy of `state`; the caller's object itself is passed on to the core.
QCoro::Task<bool> ClashCoreControl::setState(const CoreState& state)
{
    return m_core.setState(state);
}

void ClashCoreControl::requestGc()
{
    m_core.requestGc();
}

void ClashCoreControl::startLog()
{
    m_core.startLog();
}

void ClashCoreControl::stopLog()
{
    m_core.stopLog();
}

QCoro::Task<QString> ClashCoreControl::updateConfig(const UpdateConfigParams& params)
{
    return m_core.updateConfig(params);
}

QCoro::Task<QList<Group>> ClashCoreControl::getProxiesGroups()
{
    return m_core.getProxiesGroups();
}

QCoro::Task<QList<ExternalProvider>> ClashCoreControl::getExternalProviders()
{
    return m_core.getExternalProviders();
}

QCoro::Task<QString> ClashCoreControl::changeProxy(const ChangeProxyParams& params)
{
    return m_core.changeProxy(params);
}

void ClashCoreControl::closeConnections()
{
    m_core.closeConnections();
}

void ClashCoreControl::resetTraffic()
{
    m_core.resetTraffic();
}

QCoro::Task<Traffic> ClashCoreControl::getTraffic()
{
    return m_core.getTraffic();
}

QCoro::Task<Traffic> ClashCoreControl::getTotalTraffic()
{
    return m_core.getTotalTraffic();
}

QCoro::Task<> ClashCoreControl::shutdown()
{
    return m_core.shutdown();
}

QCoro::Task<bool> ClashCoreControl::reStart()
{
    // A function with a plain return cannot also use co_return, so a small coroutine lambda
    // supplies a task already finished with false. It captures nothing, so the lambda object may
    // vanish at the end of the statement.
    if (!m_service)
        return [] () -> QCoro::Task<bool> { co_return false; }();
    return m_service->reStart();
}

QCoro::Task<bool> ClashCoreControl::destroyService()
{
    if (!m_service)
        return [] () -> QCoro::Task<bool> { co_return false; }();
    return m_service->destroy();
}

SystemHelperControl::SystemHelperControl(System& system) : m_system(system) {}

QCoro::Task<AuthorizeCode> SystemHelperControl::authorizeCore()
{
    return m_system.authorizeCore();
}

QCoro::Task<> SystemHelperControl::exit()
{
    return m_system.exit();
}

QCoro::Task<> SystemHelperControl::back()
{
    return m_system.back();
}

// A coroutine, because the lookup gives its path directly and not as a task. An exception from the
// lookup is kept in the task and reaches the caller at co_await.
QCoro::Task<QString> AppPathProfilePaths::getProfilePath(const QString& id)
{
    const QString path = m_paths.getProfilePath(id); // refuses ids that are not plain names
    co_return path;
}

QCoro::Task<QString> CoreConfigValidator::validateConfig(const QString& text)
{
    return m_core.validateConfig(text);
}

} // namespace orv
