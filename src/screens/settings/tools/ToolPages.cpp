/*
 * Maps page names to the addresses of their QML files through one constant hash: pageUrl looks a
 * name up and pageNames lists the keys.
 */
#include "screens/settings/tools/ToolPages.h"

#include <QHash>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

const QHash<QString, QString>& table()
{
    static const QString client = u"qrc:/qt/qml/Orvane/Screens/Client/"_s;
    static const QString settings = u"qrc:/qt/qml/Orvane/Screens/Settings/"_s;
    // Built on the first call from the two prefixes, which must therefore be declared before it.
    static const QHash<QString, QString> pages{
        {u"RequestsFragment"_s, client + u"RequestsFragment.qml"_s},
        {u"ConnectionsFragment"_s, client + u"ConnectionsFragment.qml"_s},
        {u"LogsFragment"_s, client + u"LogsFragment.qml"_s},
        {u"Resources"_s, settings + u"Resources.qml"_s},
        {u"ThemeFragment"_s, settings + u"ThemeFragment.qml"_s},
        {u"BackupAndRecovery"_s, settings + u"BackupAndRecovery.qml"_s},
        {u"HotKeyFragment"_s, settings + u"HotKeyFragment.qml"_s},
        {u"ConfigFragment"_s, settings + u"ConfigFragment.qml"_s},
        {u"ApplicationSettingFragment"_s, settings + u"ApplicationSettingFragment.qml"_s},
        {u"AboutFragment"_s, settings + u"AboutFragment.qml"_s},
    };
    return pages;
}

} // namespace

QString ToolPages::pageUrl(const QString& pageName)
{
    return table().value(pageName);
}

QStringList ToolPages::pageNames()
{
    QStringList names = table().keys();
    // QHash gives its keys in no fixed order; sorting makes the list the same on each run.
    names.sort();
    return names;
}

} // namespace orv
