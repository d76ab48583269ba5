/*
 * Connects dashboard tiles to the application's state containers in both directions. Getters read
 * the container afresh on each call, and setters write to it without signalling, so the tile's own
 * change signal comes back through the container like a change made elsewhere. Where a container
 * holds more than the tile shows, follow() remembers the last value seen and drops notifications
 * that leave it unchanged. Each follow() takes that snapshot before it connects, and the
 * constructors that take a context call it themselves.
 */
#include "screens/client/dashboard/TileModels.h"

#include "screens/client/ClientOperations.h"

#include "app/Providers.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"

#include <QVariantMap>

namespace orv {

using namespace Qt::StringLiterals;

namespace {
QString modeName(Mode mode)
{
    // The length is passed along, so the name needs no terminating null.
    const auto name = enumName(mode);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}
} // namespace

OutboundModeModel::OutboundModeModel(QObject* parent) : ClientViewModel(parent) {}

OutboundModeModel::OutboundModeModel(const ClientContext& context, QObject* parent) : ClientViewModel(context, parent)
{
    // Named with its class because a virtual call in a constructor cannot reach a further override
    // anyway; the base constructor could not have called this one either.
    OutboundModeModel::follow();
}

void OutboundModeModel::follow()
{
    m_last = mode();
    // The configuration holds other settings too, such as the TUN switch, and a change to those
    // must not announce a new mode.
    connect(&providers().patchClashConfig, &Observable::changed, this, [this] {
        if (mode() == m_last)
            return;
        m_last = mode();
        emit modeChanged();
    });
    // The rows carry translated titles, so a new language means new rows although the modes stay
    // the same.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &OutboundModeModel::modesChanged);
}

QString OutboundModeModel::mode() const
{
    return modeName(providers().patchClashConfig.state().mode);
}

QVariantList OutboundModeModel::modes() const
{
    QVariantList out;
    for (const auto mode : enumValues<Mode>()) {
        // Only the row is left out: mode() can still return "direct", and then it matches none of
        // the rows.
        if (mode == Mode::direct)
            continue;
        // The untranslated name goes out as the value because choose() turns it back into a mode;
        // the title is for display only.
        out.append(QVariantMap{{u"value"_s, modeName(mode)}, {u"title"_s, AppLocalizations::messageByKey(modeName(mode))}});
    }
    return out;
}

void OutboundModeModel::choose(const QString& mode)
{
    // Parsing yields an empty result for a name that matches no mode, so an unknown string ends
    // here without reaching the operations.
    const auto value = enumFromName<Mode>(mode.toStdString());
    if (!value)
        return;
    if (auto* ops = operations())
        ops->changeMode(*value);
}

TunTileModel::TunTileModel(QObject* parent) : ClientViewModel(parent) {}

TunTileModel::TunTileModel(const ClientContext& context, QObject* parent) : ClientViewModel(context, parent)
{
    TunTileModel::follow();
}

void TunTileModel::follow()
{
    m_last = enable();
    connect(&providers().patchClashConfig, &Observable::changed, this, [this] {
        if (enable() == m_last)
            return;
        m_last = enable();
        emit enableChanged();
    });
}

bool TunTileModel::enable() const
{
    return providers().patchClashConfig.state().tun.enable;
}

void TunTileModel::setEnable(bool enable)
{
    providers().patchClashConfig.updateState([enable](const ClashConfig& config) -> std::optional<ClashConfig> {
        // Works on a copy of the whole configuration, so the other overrides are carried over
        // unchanged.
        ClashConfig next = config;
        next.tun.enable = enable;
        return next;
    });
}

SystemProxyTileModel::SystemProxyTileModel(QObject* parent) : ClientViewModel(parent) {}

SystemProxyTileModel::SystemProxyTileModel(const ClientContext& context, QObject* parent) : ClientViewModel(context, parent)
{
    SystemProxyTileModel::follow();
}

void SystemProxyTileModel::follow()
{
    m_last = systemProxy();
    // The start button writes this same setting when it starts or stops, so the switch moves then
    // without being touched.
    connect(&providers().networkSetting, &Observable::changed, this, [this] {
        if (systemProxy() == m_last)
            return;
        m_last = systemProxy();
        emit systemProxyChanged();
    });
}

bool SystemProxyTileModel::systemProxy() const
{
    return providers().networkSetting.state().systemProxy;
}

void SystemProxyTileModel::setSystemProxy(bool on)
{
    providers().networkSetting.updateState([on](NetworkProps props) {
        props.systemProxy = on;
        return props;
    });
}

TrafficUsageModel::TrafficUsageModel(QObject* parent) : ClientViewModel(parent) {}

TrafficUsageModel::TrafficUsageModel(const ClientContext& context, QObject* parent) : ClientViewModel(context, parent)
{
    TrafficUsageModel::follow();
}

void TrafficUsageModel::follow()
{
    // One signal serves the amounts, values and units of both directions, so they are read again
    // together and a number is not left beside an outdated unit.
    connect(&providers().totalTraffic, &Observable::changed, this, &TrafficUsageModel::trafficChanged);
}

double TrafficUsageModel::upBytes() const
{
    // A double is what QML numbers are; whole byte counts stay exact up to 2^53.
    return double(providers().totalTraffic.state().up.value);
}

double TrafficUsageModel::downBytes() const
{
    return double(providers().totalTraffic.state().down.value);
}

QString TrafficUsageModel::upValue() const
{
    return providers().totalTraffic.state().up.showValue();
}

QString TrafficUsageModel::upUnit() const
{
    return providers().totalTraffic.state().up.showUnit();
}

QString TrafficUsageModel::downValue() const
{
    return providers().totalTraffic.state().down.showValue();
}

QString TrafficUsageModel::downUnit() const
{
    return providers().totalTraffic.state().down.showUnit();
}

IntranetIpModel::IntranetIpModel(QObject* parent) : ClientViewModel(parent) {}

IntranetIpModel::IntranetIpModel(const ClientContext& context, QObject* parent) : ClientViewModel(context, parent)
{
    IntranetIpModel::follow();
}

void IntranetIpModel::follow()
{
    connect(&providers().localIp, &Observable::changed, this, &IntranetIpModel::addressChanged);
    // The address itself has no language, but the text shown for an empty one does.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &IntranetIpModel::addressChanged);
}

QString IntranetIpModel::status() const
{
    const auto& ip = providers().localIp.state();
    // No value and an empty value differ: the first means the address is not known yet, the second
    // that there is none. text() makes the same distinction, so the two agree.
    if (!ip)
        return u"loading"_s;
    return ip->isEmpty() ? u"none"_s : u"address"_s;
}

QString IntranetIpModel::text() const
{
    const auto& ip = providers().localIp.state();
    if (!ip)
        return {};
    return ip->isEmpty() ? appLocalizations().noNetwork() : *ip;
}

} // namespace orv
