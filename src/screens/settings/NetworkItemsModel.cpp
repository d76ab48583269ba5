/*
 * Offers the system proxy, its bypass list and the TUN switch and stack as properties over two
 * state containers. Getters read the containers directly and setters write a changed copy back, so
 * the members hold no settings, just the values last announced. A container's change signal covers
 * its whole record, and comparing with those members decides which property signals go out.
 */
#include "screens/settings/NetworkItemsModel.h"

#include "screens/settings/SettingsContext.h"

#include "app/Providers.h"
#include "model/SettingsProps.h"

namespace orv {

namespace {

QString stackName(TunStack stack)
{
    // The length is passed along, so the name's characters need no closing zero.
    const auto name = enumName(stack);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace

void NetworkItemsModel::setDefaultProviders(StateProviders* providers)
{
    // A model picks its containers when it is constructed, so this has to run before the rows are
    // created; existing ones keep theirs.
    SettingsContext::use(providers);
}

NetworkItemsModel::NetworkItemsModel(QObject* parent)
    : NetworkItemsModel(SettingsContext::providers(), parent)
{
}

NetworkItemsModel::NetworkItemsModel(StateProviders& providers, QObject* parent)
    : QObject(parent)
    , m_providers(providers)
    , m_systemProxy(systemProxy())
    , m_bypassDomain(bypassDomain())
    , m_tunEnable(tunEnable())
    , m_tunStack(tunStack())
{
    // Each row tells only of its own field.
    connect(&m_providers.networkSetting, &Observable::changed, this, [this] {
        // The remembered value is updated before the signal, so a slot that writes the setting
        // again is compared with the new value, not the old one.
        if (systemProxy() != m_systemProxy) {
            m_systemProxy = systemProxy();
            emit systemProxyChanged();
        }
        if (bypassDomain() != m_bypassDomain) {
            m_bypassDomain = bypassDomain();
            emit bypassDomainChanged();
        }
    });
    connect(&m_providers.patchClashConfig, &Observable::changed, this, [this] {
        if (tunEnable() != m_tunEnable) {
            m_tunEnable = tunEnable();
            emit tunEnableChanged();
        }
        if (tunStack() != m_tunStack) {
            m_tunStack = tunStack();
            emit tunStackChanged();
        }
    });
}

bool NetworkItemsModel::systemProxy() const
{
    return m_providers.networkSetting.state().systemProxy;
}

void NetworkItemsModel::setSystemProxy(bool on)
{
    // The update starts from the container's current record, so the bypass list is kept.
    m_providers.networkSetting.updateState([on](NetworkProps props) {
        props.systemProxy = on;
        return props;
    });
}

QStringList NetworkItemsModel::bypassDomain() const
{
    return m_providers.networkSetting.state().bypassDomain;
}

void NetworkItemsModel::setBypassDomain(const QStringList& domains)
{
    // domains is captured by reference, which relies on the update running before this call
    // returns.
    m_providers.networkSetting.updateState([&domains](NetworkProps props) {
        props.bypassDomain = domains;
        return props;
    });
}

bool NetworkItemsModel::tunEnable() const
{
    return m_providers.patchClashConfig.state().tun.enable;
}

void NetworkItemsModel::setTunEnable(bool enable)
{
    m_providers.patchClashConfig.updateState([enable](const ClashConfig& config) -> std::optional<ClashConfig> {
        // The whole configuration is copied and one tun field replaced; the rest goes back as it
        // was.
        ClashConfig next = config;
        next.tun.enable = enable;
        return next;
    });
}

QString NetworkItemsModel::tunStack() const
{
    return stackName(m_providers.patchClashConfig.state().tun.stack);
}

void NetworkItemsModel::setTunStack(const QString& stack)
{
    // The name is resolved before the container is touched, so an unknown one causes no update and
    // no signal.
    const auto value = enumFromName<TunStack>(stack.toStdString());
    if (!value)
        return;
    m_providers.patchClashConfig.updateState([value](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.tun.stack = *value;
        return next;
    });
}

QStringList NetworkItemsModel::tunStacks()
{
    QStringList out;
    // Built with the same stackName as the getter, so the current stack's text matches an entry of
    // this list.
    for (const auto stack : enumValues<TunStack>())
        out.append(stackName(stack));
    return out;
}

void NetworkItemsModel::resetBypassDomain()
{
    setBypassDomain(defaultBypassDomain());
}

} // namespace orv
