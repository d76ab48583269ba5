/*
 * Turns the more-tools selector's navigation items into the list of maps QML shows. Both ways in,
 * the context constructor and classBegin, end in follow, which connects to the selector and fills
 * the list at once; later changes run refresh again.
 */
#include "screens/settings/tools/MoreToolsModel.h"

#include "screens/settings/SettingsContext.h"

#include "app/Selectors.h"
#include "model/EnumTable.h"
#include "widgets/EngineContext.h"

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
    // A label not listed above gives an empty page name and icon 0; its entry still appears in the
    // list.
    default:
        return {};
    }
}

QString nameOf(PageLabel label)
{
    // The length is passed along, so the name needs no terminating NUL.
    const auto name = enumName(label);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace

MoreToolsModel::MoreToolsModel(QObject* parent) : QObject(parent) {}

MoreToolsModel::MoreToolsModel(const SettingsContext& context, QObject* parent) : QObject(parent)
{
    follow(context);
}

void MoreToolsModel::classBegin()
{
    follow(settingsContextOf(*this));
}

void MoreToolsModel::follow(const SettingsContext& context)
{
    m_selectors = &engine::required(context.selectors, *this, "selectors");
    connect(&m_selectors->moreToolsSelectorState, &Observable::changed, this, &MoreToolsModel::refresh);
    // The signal reports later changes only, so the first list is built here.
    refresh();
}

void MoreToolsModel::refresh()
{
    QVariantList items;
    for (const NavigationItem& item : m_selectors->moreToolsSelectorState.value().navigationItems) {
        const auto [page, icon] = pageOf(item.label);
        items.append(QVariantMap{{u"label"_s, nameOf(item.label)},
                                 {u"description"_s, item.description.value_or(QString())},
                                 {u"icon"_s, icon},
                                 {u"page"_s, page}});
    }
    // An equal list is dropped, so views bound to it are not rebuilt for nothing.
    if (items == m_moreItems)
        return;
    m_moreItems = items;
    emit moreItemsChanged();
}

} // namespace orv
