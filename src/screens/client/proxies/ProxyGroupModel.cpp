#include "screens/client/proxies/ProxyGroupModel.h"

#include "screens/client/proxies/ProxyActions.h"
#include "screens/client/proxies/ProxyRules.h"
#include "screens/client/proxies/ProxyScreen.h"

#include "app/Selectors.h"

using namespace Qt::Literals::StringLiterals;

namespace orv {

ProxyGroupModel::ProxyGroupModel(QObject* parent) : QAbstractListModel(parent) {}

void ProxyGroupModel::disconnectAll()
{
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

void ProxyGroupModel::setGroupName(const QString& name)
{
    if (name == m_groupName)
        return;
    m_groupName = name;
    disconnectAll();
    Selectors& selectors = ProxyScreen::instance()->selectors();
    m_connections << connect(&selectors.proxyGroupSelectorState(name), &Observable::changed, this,
                             &ProxyGroupModel::rebuild);
    m_connections << connect(&selectors.getSelectedProxyName(name), &Observable::changed, this,
                             &ProxyGroupModel::refreshSelected);
    // Delays and nested groups' choices change what the cells show, not the rows. Queued: the
    // cells' own selectors recompute on the same signals and must have done so first.
    const auto queued = Qt::QueuedConnection;
    m_connections << connect(&selectors.providers.delayDataSource, &Observable::changed, this,
                             &ProxyGroupModel::refreshCells, queued);
    m_connections << connect(&selectors.selectedMap, &Observable::changed, this, &ProxyGroupModel::refreshCells,
                             queued);
    m_connections << connect(&selectors.providers.groups, &Observable::changed, this,
                             &ProxyGroupModel::refreshCells, queued);
    emit groupNameChanged();
    rebuild();
    refreshSelected();
}

void ProxyGroupModel::rebuild()
{
    Selectors& selectors = ProxyScreen::instance()->selectors();
    const ProxyGroupSelectorState state = selectors.proxyGroupSelectorState(m_groupName).value();
    ProxyActions* actions = ProxyScreen::instance()->actions();
    const QList<Proxy> sorted = actions ? actions->getSortProxies(state.proxies, state.testUrl) : state.proxies;
    beginResetModel();
    m_proxies = ProxyRules::withoutBuiltIns(sorted);
    endResetModel();
    m_columns = state.columns;
    m_cardType = int(state.proxyCardType);
    m_groupType = int(state.groupType);
    m_testUrl = state.testUrl.value_or(QString());
    emit layoutChanged();
}

void ProxyGroupModel::refreshSelected()
{
    const QString name =
        ProxyScreen::instance()->selectors().getSelectedProxyName(m_groupName).value().value_or(QString());
    if (name == m_selectedName)
        return;
    m_selectedName = name;
    emit selectedNameChanged();
    if (!m_proxies.isEmpty())
        emit dataChanged(index(0), index(int(m_proxies.size()) - 1), {SelectedRole});
}

void ProxyGroupModel::refreshCells()
{
    if (!m_proxies.isEmpty())
        emit dataChanged(index(0), index(int(m_proxies.size()) - 1), {DelayRole, DescRole});
}

int ProxyGroupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_proxies.size());
}

QVariant ProxyGroupModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Proxy& proxy = m_proxies.at(index.row());
    Selectors& selectors = ProxyScreen::instance()->selectors();
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return proxy.name;
    case TypeRole:
        return proxy.type;
    case KeyRole:
        return QString(m_groupName + u'.' + proxy.name);
    case DelayRole: {
        const std::optional<QString> url = m_testUrl.isEmpty() ? std::nullopt : std::optional(m_testUrl);
        return delayToVariant(selectors.getDelay(proxy.name, url).value());
    }
    case DescRole:
        return selectors.getProxyDesc(proxy).value();
    case SelectedRole:
        return proxy.name == m_selectedName;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxyGroupModel::roleNames() const
{
    return {{NameRole, "name"}, {TypeRole, "type"},   {KeyRole, "key"},
            {DelayRole, "delay"}, {DescRole, "desc"}, {SelectedRole, "selected"}};
}

} // namespace orv
