/*
 * Does colour arithmetic on packed ARGB values. Darkening goes through HSL and back, since ARGB
 * has no channel for lightness; blending and the opacity helpers work on the channels directly.
 * The pure black scheme builds on the darkening.
 */
#include "model/Color.h"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

struct Hsl {
    double alpha, hue, saturation, lightness;
};

Hsl toHsl(Color c)
{
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    const double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    const double delta = maxC - minC;
    double hue = 0;
    if (delta != 0) {
        if (maxC == r)
            hue = 60 * std::fmod((g - b) / delta, 6);
        else if (maxC == g)
            hue = 60 * ((b - r) / delta + 2);
        else
            hue = 60 * ((r - g) / delta + 4);
    }
    if (hue < 0)
        hue += 360;
    const double lightness = (maxC + minC) / 2;
    // At lightness 0 or 1 the divisor would be zero, so black and white get saturation 0 directly.
    const double saturation = lightness == 1.0 || lightness == 0.0 ? 0.0 : std::clamp(delta / (1 - std::fabs(2 * lightness - 1)), 0.0, 1.0);
    return {c.alpha() / 255.0, hue, saturation, lightness};
}

Color fromHsl(const Hsl& h)
{
    const double chroma = (1 - std::fabs(2 * h.lightness - 1)) * h.saturation;
    const double secondary = chroma * (1 - std::fabs(std::fmod(h.hue / 60, 2) - 1));
    // Added to all three channels, this makes the largest and the smallest average to the
    // lightness.
    const double match = h.lightness - chroma / 2;
    double r = 0, g = 0, b = 0;
    if (h.hue < 60) { r = chroma; g = secondary; }
    else if (h.hue < 120) { r = secondary; g = chroma; }
    else if (h.hue < 180) { g = chroma; b = secondary; }
    else if (h.hue < 240) { g = secondary; b = chroma; }
    else if (h.hue < 300) { r = secondary; b = chroma; }
    else { r = chroma; b = secondary; }
    auto channel = [&](double v) { return int(std::lround((v + match) * 255)); };
    return Color::fromArgb(int(std::lround(h.alpha * 255)), channel(r), channel(g), channel(b));
}

int lerpChannel(int a, int b, double t)
{
    // fromArgb keeps only the low eight bits, so without the clamp a factor above 1 could wrap:
    // 256 would become 0.
    return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255);
}

} // namespace

namespace ColorExtension {

Color darken(Color c)
{
    Hsl hsl = toHsl(c);
    hsl.lightness = std::clamp(hsl.lightness - 0.05, 0.0, 1.0);
    return fromHsl(hsl).withAlpha(c.alpha());
}

// The alpha is replaced, not scaled, so a colour that was fainter becomes more opaque.
Color toLight(Color c) { return c.withAlpha(204); }
Color toLighter(Color c) { return c.withAlpha(153); }
Color toSoft(Color c) { return c.withAlpha(38); }

Color blendDarken(Color c, bool darkScheme, double factor)
{
    const Color target{darkScheme ? 0xFFFFFFFFu : 0xFF000000u};
    return Color::fromArgb(lerpChannel(c.alpha(), target.alpha(), factor), lerpChannel(c.red(), target.red(), factor),
                           lerpChannel(c.green(), target.green(), factor), lerpChannel(c.blue(), target.blue(), factor));
}

} // namespace ColorExtension

namespace ColorSchemeExtension {

ColorScheme toPureBlack(const ColorScheme& scheme, bool pureBlack)
{
    if (!pureBlack)
        return scheme;
    ColorScheme next = scheme;
    next.surface = Color{0xFF000000};
    // The default container 0xFFF3F3F3 has lightness 0.953; less 0.05 that is 0.903, or 230 per
    // channel, which gives 0xFFE6E6E6.
    next.surfaceContainer = ColorExtension::darken(scheme.surfaceContainer);
    return next;
}

} // namespace ColorSchemeExtension

} // namespace orv
