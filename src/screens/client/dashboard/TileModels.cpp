#include "screens/client/dashboard/TileModels.h"

#include "screens/client/ClientContext.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"

#include <QVariantMap>

namespace orv {

using namespace Qt::StringLiterals;

namespace {
QString modeName(Mode mode)
{
    const auto name = enumName(mode);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}
} // namespace

OutboundModeModel::OutboundModeModel(QObject* parent) : OutboundModeModel(*ClientContext::instance(), parent) {}

OutboundModeModel::OutboundModeModel(ClientContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_providers(context.providers()), m_last(mode())
{
    connect(&m_providers.patchClashConfig, &Observable::changed, this, [this] {
        if (mode() == m_last)
            return;
        m_last = mode();
        emit modeChanged();
    });
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &OutboundModeModel::modesChanged);
}

QString OutboundModeModel::mode() const
{
    return modeName(m_providers.patchClashConfig.state().mode);
}

QVariantList OutboundModeModel::modes() const
{
    QVariantList out;
    for (const auto mode : enumValues<Mode>()) {
        if (mode == Mode::direct)
            continue;
        out.append(QVariantMap{{u"value"_s, modeName(mode)}, {u"title"_s, AppLocalizations::messageByKey(modeName(mode))}});
    }
    return out;
}

void OutboundModeModel::choose(const QString& mode)
{
    const auto value = enumFromName<Mode>(mode.toStdString());
    if (!value)
        return;
    if (auto* operations = m_context.operations())
        operations->changeMode(*value);
}

TunTileModel::TunTileModel(QObject* parent) : TunTileModel(*ClientContext::instance(), parent) {}

TunTileModel::TunTileModel(ClientContext& context, QObject* parent)
    : QObject(parent), m_providers(context.providers()), m_last(enable())
{
    connect(&m_providers.patchClashConfig, &Observable::changed, this, [this] {
        if (enable() == m_last)
            return;
        m_last = enable();
        emit enableChanged();
    });
}

bool TunTileModel::enable() const
{
    return m_providers.patchClashConfig.state().tun.enable;
}

void TunTileModel::setEnable(bool enable)
{
    m_providers.patchClashConfig.updateState([enable](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.tun.enable = enable;
        return next;
    });
}

SystemProxyTileModel::SystemProxyTileModel(QObject* parent) : SystemProxyTileModel(*ClientContext::instance(), parent) {}

SystemProxyTileModel::SystemProxyTileModel(ClientContext& context, QObject* parent)
    : QObject(parent), m_providers(context.providers()), m_last(systemProxy())
{
    connect(&m_providers.networkSetting, &Observable::changed, this, [this] {
        if (systemProxy() == m_last)
            return;
        m_last = systemProxy();
        emit systemProxyChanged();
    });
}

bool SystemProxyTileModel::systemProxy() const
{
    return m_providers.networkSetting.state().systemProxy;
}

void SystemProxyTileModel::setSystemProxy(bool on)
{
    m_providers.networkSetting.updateState([on](NetworkProps props) {
        props.systemProxy = on;
        return props;
    });
}

TrafficUsageModel::TrafficUsageModel(QObject* parent) : TrafficUsageModel(*ClientContext::instance(), parent) {}

TrafficUsageModel::TrafficUsageModel(ClientContext& context, QObject* parent)
    : QObject(parent), m_providers(context.providers())
{
    connect(&m_providers.totalTraffic, &Observable::changed, this, &TrafficUsageModel::trafficChanged);
}

double TrafficUsageModel::upBytes() const
{
    return double(m_providers.totalTraffic.state().up.value);
}

double TrafficUsageModel::downBytes() const
{
    return double(m_providers.totalTraffic.state().down.value);
}

QString TrafficUsageModel::upValue() const
{
    return m_providers.totalTraffic.state().up.showValue();
}

QString TrafficUsageModel::upUnit() const
{
    return m_providers.totalTraffic.state().up.showUnit();
}

QString TrafficUsageModel::downValue() const
{
    return m_providers.totalTraffic.state().down.showValue();
}

QString TrafficUsageModel::downUnit() const
{
    return m_providers.totalTraffic.state().down.showUnit();
}

IntranetIpModel::IntranetIpModel(QObject* parent) : IntranetIpModel(*ClientContext::instance(), parent) {}

IntranetIpModel::IntranetIpModel(ClientContext& context, QObject* parent)
    : QObject(parent), m_providers(context.providers())
{
    connect(&m_providers.localIp, &Observable::changed, this, &IntranetIpModel::addressChanged);
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &IntranetIpModel::addressChanged);
}

QString IntranetIpModel::status() const
{
    const auto& ip = m_providers.localIp.state();
    if (!ip)
        return u"loading"_s;
    return ip->isEmpty() ? u"none"_s : u"address"_s;
}

QString IntranetIpModel::text() const
{
    const auto& ip = m_providers.localIp.state();
    if (!ip)
        return {};
    return ip->isEmpty() ? appLocalizations().noNetwork() : *ip;
}

} // namespace orv
