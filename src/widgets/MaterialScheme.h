#pragma once

// The Material 3 colour scheme of the interface: every role, generated from a seed colour with
// the tonal-spot variant, light or dark.

#include "model/Color.h"

#include <QString>

#include <array>

namespace orv {

// role name, palette, tone in the light scheme, tone in the dark scheme
#define ORV_SCHEME_ROLES(X)                                                                                           \
    X(primary, Primary, 40, 80)                                                                                       \
    X(onPrimary, Primary, 100, 20)                                                                                    \
    X(primaryContainer, Primary, 90, 30)                                                                              \
    X(onPrimaryContainer, Primary, 10, 90)                                                                            \
    X(inversePrimary, Primary, 80, 40)                                                                                \
    X(surfaceTint, Primary, 40, 80)                                                                                   \
    X(secondary, Secondary, 40, 80)                                                                                   \
    X(onSecondary, Secondary, 100, 20)                                                                                \
    X(secondaryContainer, Secondary, 90, 30)                                                                          \
    X(onSecondaryContainer, Secondary, 10, 90)                                                                        \
    X(tertiary, Tertiary, 40, 80)                                                                                     \
    X(onTertiary, Tertiary, 100, 20)                                                                                  \
    X(tertiaryContainer, Tertiary, 90, 30)                                                                            \
    X(onTertiaryContainer, Tertiary, 10, 90)                                                                          \
    X(error, Error, 40, 80)                                                                                           \
    X(onError, Error, 100, 20)                                                                                        \
    X(errorContainer, Error, 90, 30)                                                                                  \
    X(onErrorContainer, Error, 10, 90)                                                                                \
    X(surface, Neutral, 98, 6)                                                                                        \
    X(onSurface, Neutral, 10, 90)                                                                                     \
    X(surfaceDim, Neutral, 87, 6)                                                                                     \
    X(surfaceBright, Neutral, 98, 24)                                                                                 \
    X(surfaceContainerLowest, Neutral, 100, 4)                                                                        \
    X(surfaceContainerLow, Neutral, 96, 10)                                                                           \
    X(surfaceContainer, Neutral, 94, 12)                                                                              \
    X(surfaceContainerHigh, Neutral, 92, 17)                                                                          \
    X(surfaceContainerHighest, Neutral, 90, 22)                                                                       \
    X(inverseSurface, Neutral, 20, 90)                                                                                \
    X(onInverseSurface, Neutral, 95, 20)                                                                              \
    X(shadow, Neutral, 0, 0)                                                                                          \
    X(scrim, Neutral, 0, 0)                                                                                           \
    X(surfaceVariant, NeutralVariant, 90, 30)                                                                         \
    X(onSurfaceVariant, NeutralVariant, 30, 80)                                                                       \
    X(outline, NeutralVariant, 50, 60)                                                                                \
    X(outlineVariant, NeutralVariant, 80, 30)

struct MaterialScheme {
    bool dark = false;
#define ORV_SCHEME_FIELD(name, palette, light, darkTone) Color name;
    ORV_SCHEME_ROLES(ORV_SCHEME_FIELD)
#undef ORV_SCHEME_FIELD

    // Tonal spot: the seed's hue at chroma 36 for primary, 16 for secondary, hue + 60 at 24 for
    // tertiary, chroma 6 and 8 for the neutrals, and the fixed red error palette.
    static MaterialScheme fromSeed(Color seed, bool dark);

    // The roles in declaration order, with their names; the fixture and QML use these.
    static constexpr int kRoleCount = 0
#define ORV_SCHEME_COUNT(name, palette, light, darkTone) +1
        ORV_SCHEME_ROLES(ORV_SCHEME_COUNT)
#undef ORV_SCHEME_COUNT
        ;
    static const std::array<QStringView, kRoleCount>& roleNames();
    std::array<Color, kRoleCount> roles() const;

    // The foundation's smaller scheme, for its helpers.
    ColorScheme toColorScheme() const;

    bool operator==(const MaterialScheme&) const = default;
};

// Surface opaque black and surface container darkened, as the foundation's helper does for its
// scheme; the other roles are kept.
MaterialScheme toPureBlack(const MaterialScheme& scheme, bool pureBlack);

} // namespace orv
