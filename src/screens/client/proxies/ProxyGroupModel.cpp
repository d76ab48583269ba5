/*
 * Presents one group's nodes as a flat list. setGroupName() swaps the subscriptions to the new
 * group and fills the model; from then on rebuild() fetches the sorted members and syncRows()
 * edits m_proxies in place, while refreshSelected() and refreshCells() only announce changed
 * roles. Delays and descriptions are not stored: data() reads them from the selectors at each
 * call.
 */
#include "screens/client/proxies/ProxyGroupModel.h"

#include "screens/client/proxies/ProxyActions.h"
#include "screens/client/proxies/ProxyRules.h"
#include "screens/client/proxies/ProxyScreen.h"

#include "app/Selectors.h"

using namespace Qt::Literals::StringLiterals;

namespace orv {

ProxyGroupModel::ProxyGroupModel(QObject* parent) : QAbstractListModel(parent) {}

ProxyGroupModel::ProxyGroupModel(const ProxyContext& context, QObject* parent)
    : QAbstractListModel(parent)
    , ProxyContextUser(context)
{
}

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
    // Dropped first, or the sources shared by all groups would stay connected twice and refresh
    // the cells twice per change.
    disconnectAll();
    Selectors& selectors = this->selectors();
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
    // The connections report later changes only, so the new group's rows and chosen node are
    // filled in here.
    rebuild();
    refreshSelected();
}

void ProxyGroupModel::rebuild()
{
    Selectors& selectors = this->selectors();
    const ProxyGroupSelectorState state = selectors.proxyGroupSelectorState(m_groupName).value();
    ProxyActions* actions = this->actions();
    const QList<Proxy> sorted = actions ? actions->getSortProxies(state.proxies, state.testUrl) : state.proxies;
    syncRows(ProxyRules::withoutBuiltIns(sorted));
    m_columns = state.columns;
    m_cardType = int(state.proxyCardType);
    m_groupType = int(state.groupType);
    m_testUrl = state.testUrl.value_or(QString());
    // This is the class's own signal, which hides the base model's of the same name: it announces
    // the grid's properties, not a change of row order.
    emit layoutChanged();
}

namespace {

qsizetype indexOfName(const QList<Proxy>& proxies, const QString& name, qsizetype from)
{
    for (qsizetype i = from; i < proxies.size(); ++i)
        if (proxies.at(i).name == name)
            return i;
    return -1;
}

} // namespace

// Rows are removed, moved, inserted and changed where they stand, never reset: a reset would
// scroll the grid back to its top after every delay test.
void ProxyGroupModel::syncRows(const QList<Proxy>& next)
{
    // From the end, so a removal does not shift the rows still to be visited.
    for (qsizetype i = m_proxies.size() - 1; i >= 0; --i) {
        if (indexOfName(next, m_proxies.at(i).name, 0) >= 0)
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_proxies.removeAt(i);
        endRemoveRows();
    }
    // After round i, rows 0 to i match next. Going from A, B, C to C, A, D, the loop above drops
    // B, then C moves from 1 to 0, A already fits and D is inserted at 2.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i >= m_proxies.size() || m_proxies.at(i).name != next.at(i).name) {
            // Rows before i are settled, so the search starts behind it. A hit therefore moves a
            // row towards the front, where the destination is simply i.
            const qsizetype from = indexOfName(m_proxies, next.at(i).name, i + 1);
            if (from >= 0) {
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_proxies.move(from, i);
                endMoveRows();
            } else {
                beginInsertRows({}, int(i), int(i));
                m_proxies.insert(i, next.at(i));
                endInsertRows();
                continue;
            }
        }
        // The name matches but another field differs, whether the row stayed or was just moved.
        if (!(m_proxies.at(i) == next.at(i))) {
            m_proxies[i] = next.at(i);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    // A name listed twice before and once now leaves its extra rows at the end.
    if (m_proxies.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(m_proxies.size() - 1));
        m_proxies.resize(next.size());
        endRemoveRows();
    }
}

void ProxyGroupModel::refreshSelected()
{
    const QString name =
        selectors().getSelectedProxyName(m_groupName).value().value_or(QString());
    if (name == m_selectedName)
        return;
    // Stored before the signals, since data() compares against it. The whole range is announced
    // because the old choice and the new one both change.
    m_selectedName = name;
    emit selectedNameChanged();
    if (!m_proxies.isEmpty())
        emit dataChanged(index(0), index(int(m_proxies.size()) - 1), {SelectedRole});
}

// The stored rows stay as they are; the views ask again and data() fetches the new values. An
// empty list has no valid range to announce.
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
    Selectors& selectors = this->selectors();
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return proxy.name;
    case TypeRole:
        return proxy.type;
    case KeyRole:
        // The group name keeps the keys of one node distinct between groups, as in Auto.A and
        // Manual.A.
        return QString(m_groupName + u'.' + proxy.name);
    case DelayRole: {
        // Turns the empty string that rebuild() stores for a missing test address back into no
        // value.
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
