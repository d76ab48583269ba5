/*
 * Builds the colour tiles from one fixed table and reads the two system seeds from the scheme
 * container at each call. Both lists start with the system's entry and then walk the table, so an
 * index means the same tile in each.
 */
#include "screens/settings/app/ThemeModel.h"

#include "app/Providers.h"

namespace orv {

ThemeModel::ThemeModel(QObject* parent) : SettingsPageModel(parent) {}

void ThemeModel::follow()
{
    // The seeds are not kept here, so passing the container's signal on is enough for bindings to
    // read them again.
    connect(&providers().appSchemes, &Observable::changed, this, &ThemeModel::systemSeedChanged);
}

namespace {
struct NamedColor {
    quint32 argb;
    const char16_t* name; // the catalog key a screen reader says
};
constexpr NamedColor kFixed[] = {
    {0xFF03A9F4, u"colorLightBlue"}, {0xFF2196F3, u"colorBlue"},       {0xFFE91E63, u"colorPink"},
    {0xFFE84393, u"colorRose"},      {0xFF009688, u"colorTeal"},       {0xFF673AB7, u"colorDeepPurple"},
    {0xFF3F51B5, u"colorIndigo"},    {0xFF4CAF50, u"colorGreen"},      {0xFF2ECC71, u"colorEmerald"},
    {0xFFFFC107, u"colorAmber"},     {0xFFFF5722, u"colorDeepOrange"}, {0xFFE67E22, u"colorOrange"},
    {0xFFF44336, u"colorRed"},       {0xFFE74C3C, u"colorCoral"},      {0xFF00BCD4, u"colorCyan"},
    {0xFF1ABC9C, u"colorTurquoise"}, {0xFF3498DB, u"colorSkyBlue"},    {0xFF273C75, u"colorNavy"},
    {0xFF34495E, u"colorSlate"},
};
} // namespace

QVariantList ThemeModel::colors()
{
    // The leading entry shifts the table by one: kFixed[0] is tile 1. qint64 holds 0xFF03A9F4 as
    // 4278430196, where a signed 32-bit value would turn negative.
    QVariantList out{QVariant()};
    for (const NamedColor& c : kFixed)
        out.append(qint64(c.argb));
    return out;
}

QStringList ThemeModel::colorNames()
{
    QStringList out{QStringLiteral("system")};
    for (const NamedColor& c : kFixed)
        out.append(QString::fromUtf16(c.name));
    return out;
}

QColor ThemeModel::systemLightSeed() const
{
    return QColor::fromRgba(providers().appSchemes.state().seedColor(false).argb);
}

QColor ThemeModel::systemDarkSeed() const
{
    return QColor::fromRgba(providers().appSchemes.state().seedColor(true).argb);
}

} // namespace orv
