/*
 * Keeps the selected tab and the profile's current group in step with the groups state. start()
 * subscribes once and passes the present and later states to onState(), which picks a new index
 * when the number of groups changes; selectTab() and pickGroup() move the index on request. All
 * three then hand the group's name to ProxyActions, if there is one.
 */
#include "screens/client/proxies/ProxiesTabModel.h"

#include "screens/client/proxies/ProxyActions.h"
#include "screens/client/proxies/ProxyRules.h"
#include "screens/client/proxies/ProxyScreen.h"

#include "app/Selectors.h"

#include <QTimer>

namespace orv {

ProxiesTabModel::ProxiesTabModel(QObject* parent) : QObject(parent) {}

ProxiesTabModel::ProxiesTabModel(const ProxyContext& context, QObject* parent)
    : QObject(parent)
    , ProxyContextUser(context)
{
}

// onState() reads the name only when it makes the controller anew, so it has to be set before
// start() to affect the first tab.
void ProxiesTabModel::setInitialGroupName(const QString& name)
{
    if (name == m_initialGroupName)
        return;
    m_initialGroupName = name;
    emit initialGroupNameChanged();
}

QString ProxiesTabModel::currentGroupName() const
{
    return m_state && m_state->currentGroupName ? *m_state->currentGroupName : QString();
}

void ProxiesTabModel::start()
{
    if (m_started)
        return;
    m_started = true;
    auto& selector = selectors().proxiesSelectorState;
    connect(&selector, &Observable::changed, this, [this, &selector] { onState(selector.value()); });
    // The signal reports later changes only, so the present value is passed by hand.
    onState(selector.value());
}

void ProxiesTabModel::onState(const ProxiesSelectorState& next)
{
    const std::optional<ProxiesSelectorState> previous = m_state;
    if (previous == next)
        return;
    m_state = next;
    emit groupNamesChanged();
    if (previous && previous->groupNames.size() == next.groupNames.size())
        return; // renames and reorders keep the controller and its index
    const std::optional<QString> initial =
        m_initialGroupName.isEmpty() ? std::nullopt : std::optional(m_initialGroupName);
    const std::optional<int> index = ProxyRules::initialTabIndex(next.groupNames, initial, next.currentGroupName);
    m_length = int(next.groupNames.size());
    // Length, generation and index are set before controllerChanged, so a view that rebuilds on it
    // reads matching values; index -1 means no tab.
    ++m_generation;
    setIndex(index.value_or(-1));
    emit controllerChanged();
    if (index)
        tabListener(*index);
}

void ProxiesTabModel::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    emit currentIndexChanged();
}

void ProxiesTabModel::selectTab(int index)
{
    if (!hasController() || index < 0 || index >= m_length)
        return;
    setIndex(index);
    tabListener(index);
}

void ProxiesTabModel::tabListener(int index)
{
    ProxyActions* actions = this->actions();
    if (index < 0 || !actions)
        return;
    const QList<Group> groups = actions->getCurrentGroups();
    if (index >= groups.size())
        return; // the groups changed between the tap and now
    // The name is taken now because the index may point at another group by the time the timer
    // fires.
    const QString name = groups.at(index).name;
    // After the current frame, as the tab bar finishes its change first.
    QTimer::singleShot(0, this, [this, name] {
        // Asked for again rather than captured, as it can be null by then.
        if (ProxyActions* a = this->actions())
            a->updateCurrentGroupName(name);
    });
}

bool ProxiesTabModel::pickGroup(const QString& name)
{
    const qsizetype index = groupNames().indexOf(name);
    if (index < 0)
        return false;
    setIndex(int(index));
    if (ProxyActions* actions = this->actions())
        actions->updateCurrentGroupName(name);
    return true;
}

} // namespace orv
