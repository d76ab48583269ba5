#pragma once

// What the proxy screens ask of the application: the controller's proxy operations, the core's
// delay test and the toast. The shell hands in the one backed by the real controller; tests
// hand in a recorder.

#include "app/SelectorStates.h"
#include "model/CoreMessages.h"
#include "model/Group.h"
#include "model/Profile.h"

#include <QCoroTask>

#include <QList>
#include <QString>

#include <optional>

namespace orv {

class ProxyActions {
public:
    virtual ~ProxyActions() = default;

    virtual std::optional<QString> getSelectedProxyName(const QString& groupName) = 0;
    virtual void updateCurrentSelectedMap(const QString& groupName, const QString& proxyName) = 0;
    virtual QCoro::Task<> changeProxy(const QString& groupName, const QString& proxyName) = 0;
    virtual void changeProxyDebounce(const QString& groupName, const QString& proxyName) = 0;
    virtual void toPage(int index) = 0;
    virtual std::optional<QString> getCurrentGroupName() = 0;
    virtual void updateCurrentGroupName(const QString& groupName) = 0;
    virtual QList<Group> getCurrentGroups() = 0;
    virtual QCoro::Task<> updateProfile(const Profile& profile) = 0;
    virtual ProxyCardState getProxyCardState(const QString& proxyName) = 0;
    virtual QString getRealTestUrl(const std::optional<QString>& testUrl) = 0;
    virtual QList<Proxy> getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl) = 0;
    virtual void setDelay(const Delay& delay) = 0;
    virtual void addSortNum() = 0;
    // The core's test of one node; never throws (a silent core yields the value -1).
    virtual QCoro::Task<Delay> getDelay(const QString& url, const QString& proxyName) = 0;
    virtual void showNotifier(const QString& text) = 0;
};

} // namespace orv
