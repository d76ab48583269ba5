/*
 * Builds the scheme from a seed colour by expanding ORV_SCHEME_ROLES with a different macro in
 * each function. Fields, names and values therefore share one order, and a role added to that list
 * reaches all of them.
 */
#include "widgets/MaterialScheme.h"

#include "widgets/Hct.h"

namespace orv {

using namespace Qt::StringLiterals;

MaterialScheme MaterialScheme::fromSeed(Color seed, bool dark)
{
    // Only the hue of the seed is used; its chroma and tone do not affect the result.
    const hct::Hct source = hct::fromArgb(seed);
    const hct::TonalPalette Primary(source.hue, 36.0);
    const hct::TonalPalette Secondary(source.hue, 16.0);
    const hct::TonalPalette Tertiary(source.hue + 60.0, 24.0);
    const hct::TonalPalette Error(25.0, 84.0);
    const hct::TonalPalette Neutral(source.hue, 6.0);
    const hct::TonalPalette NeutralVariant(source.hue, 8.0);
    MaterialScheme s;
    s.dark = dark;
// The list's palette column names the locals above, so they must keep these spellings. For
// primary, dark picks Primary.tone(80) and light Primary.tone(40).
#define ORV_SCHEME_TONE(name, palette, light, darkTone) s.name = palette.tone(dark ? darkTone : light);
    ORV_SCHEME_ROLES(ORV_SCHEME_TONE)
#undef ORV_SCHEME_TONE
    return s;
}

const std::array<QStringView, MaterialScheme::kRoleCount>& MaterialScheme::roleNames()
{
    static const std::array<QStringView, kRoleCount> names{
#define ORV_SCHEME_NAME(name, palette, light, darkTone) QStringView(u"" #name),
        ORV_SCHEME_ROLES(ORV_SCHEME_NAME)
#undef ORV_SCHEME_NAME
    };
    return names;
}

// Index i here belongs to roleNames()[i].
std::array<Color, MaterialScheme::kRoleCount> MaterialScheme::roles() const
{
    return {
#define ORV_SCHEME_VALUE(name, palette, light, darkTone) name,
        ORV_SCHEME_ROLES(ORV_SCHEME_VALUE)
#undef ORV_SCHEME_VALUE
    };
}

ColorScheme MaterialScheme::toColorScheme() const
{
    return {dark, primary, surface, surfaceContainer, error};
}

MaterialScheme toPureBlack(const MaterialScheme& scheme, bool pureBlack)
{
    if (!pureBlack)
        return scheme;
    const ColorScheme small = ColorSchemeExtension::toPureBlack(scheme.toColorScheme(), true);
    MaterialScheme next = scheme;
    // Only these two are copied back.
    next.surface = small.surface;
    next.surfaceContainer = small.surfaceContainer;
    return next;
}

} // namespace orv
