/*
 * Feeds the tools page its More entries and gives the settings pages their shared lookups and
 * resets. The constructor subscribes to the selector and then fills the list once; each later
 * change signal rebuilds it through the same refresh. The lookups and resets are static and use no
 * model state, and the resets write straight to the state containers.
 */
#include "screens/settings/ToolsModel.h"

#include "screens/settings/SettingsContext.h"

#include "app/Providers.h"
#include "app/Selectors.h"
#include "model/EnumTable.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QVariantMap>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

// The page each More entry opens, and its icon.
std::pair<QString, int> pageOf(PageLabel label)
{
    switch (label) {
    case PageLabel::requests:
        return {u"RequestsFragment"_s, 0xF059D};
    case PageLabel::connections:
        return {u"ConnectionsFragment"_s, 0xE0CB};
    case PageLabel::resources:
        return {u"Resources"_s, 0xE609};
    case PageLabel::logs:
        return {u"LogsFragment"_s, 0xE046};
    // Other labels get an empty page name and icon 0, and refresh still lists them.
    default:
        return {};
    }
}

QString nameOf(PageLabel label)
{
    const auto name = enumName(label);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace

ToolsModel::ToolsModel(QObject* parent) : QObject(parent)
{
    connect(&SettingsContext::selectors().moreToolsSelectorState, &Observable::changed, this, &ToolsModel::refresh);
    refresh();
}

void ToolsModel::refresh()
{
    QVariantList items;
    for (const NavigationItem& item : SettingsContext::selectors().moreToolsSelectorState.value().navigationItems) {
        const auto [page, icon] = pageOf(item.label);
        items.append(QVariantMap{{u"label"_s, nameOf(item.label)},
                                 {u"description"_s, item.description.value_or(QString())},
                                 {u"icon"_s, icon},
                                 {u"page"_s, page}});
    }
    // The selector may signal without altering any row; comparing whole lists spares QML a
    // needless rebuild.
    if (items == m_moreItems)
        return;
    m_moreItems = items;
    emit moreItemsChanged();
}

QStringList ToolsModel::localeTags()
{
    return {u"en"_s, u"fa"_s, u"ja"_s, u"ko"_s, u"ru"_s, u"vi"_s, u"zh_CN"_s, u"zh_TW"_s};
}

QString ToolsModel::defaultTestUrl()
{
    return AppSettingProps{}.testUrl;
}

QString ToolsModel::pageUrl(const QString& pageName)
{
    static QHash<QString, QString> found;
    static bool scanned = false;
    // The resource tree is walked on the first call only, and later calls read the table kept for
    // the process.
    if (!scanned) {
        scanned = true;
        QDirIterator it(u":/qt/qml/Orvane/Screens"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QFileInfo(path).completeBaseName();
            // Pages are keyed by file name without directory, so of two equal names in different
            // folders the first one met stays. Resource paths start with ":/", so prefixing "qrc"
            // makes a "qrc:/" URL.
            if (!found.contains(name))
                found.insert(name, u"qrc"_s + path);
        }
    }
    return found.value(pageName);
}

void ToolsModel::resetNetwork()
{
    StateProviders& p = SettingsContext::providers();
    p.vpnSetting.setState(VpnProps{});
    // Changes a copy of the current record, so every field but the TUN one is carried over.
    p.patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.tun = Tun{};
        return next;
    });
}

void ToolsModel::resetDns()
{
    // Only the DNS record inside the configuration is replaced; the VPN options are not touched,
    // unlike in resetNetwork.
    SettingsContext::providers().patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.dns = Dns{};
        return next;
    });
}

} // namespace orv
