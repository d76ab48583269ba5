#pragma once

// Colours of the interface as plain values (the model links no QtGui); the interface kit turns
// them into its own colour type.

#include <QtGlobal>

namespace orv {

struct Color {
    quint32 argb = 0xFF000000;

    constexpr int alpha() const { return int(argb >> 24); }
    constexpr int red() const { return int((argb >> 16) & 0xFF); }
    constexpr int green() const { return int((argb >> 8) & 0xFF); }
    constexpr int blue() const { return int(argb & 0xFF); }
    static constexpr Color fromArgb(int a, int r, int g, int b)
    {
        return {quint32(a & 0xFF) << 24 | quint32(r & 0xFF) << 16 | quint32(g & 0xFF) << 8 | quint32(b & 0xFF)};
    }
    constexpr Color withAlpha(int a) const { return fromArgb(a, red(), green(), blue()); }

    bool operator==(const Color&) const = default;
};

namespace ColorExtension {
// HSL lightness lowered by 0.05 (clamped); hue, saturation and opacity unchanged.
Color darken(Color c);
// Opacity 0.8, 0.6 and 0.15.
Color toLight(Color c);
Color toLighter(Color c);
Color toSoft(Color c);
// Channel-wise interpolation, opacity included, towards opaque white on a dark scheme and
// opaque black on a light one; factor 0 gives the colour itself.
Color blendDarken(Color c, bool darkScheme, double factor);
} // namespace ColorExtension

// The colour roles the foundation needs; the theme extends it with the full set.
struct ColorScheme {
    bool dark = false;
    Color primary{0xFF03A9F4};
    Color surface{0xFFFFFFFF};
    Color surfaceContainer{0xFFF3F3F3};
    Color error{0xFFB3261E};

    bool operator==(const ColorScheme&) const = default;
};

namespace ColorSchemeExtension {
// With the flag on: surface opaque black, surface container the darkened surface container.
ColorScheme toPureBlack(const ColorScheme& scheme, bool pureBlack);
} // namespace ColorSchemeExtension

} // namespace orv
