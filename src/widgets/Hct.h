#pragma once

// Hue, chroma and tone: CAM16 hue and chroma with L* as tone, under the standard viewing
// conditions (D65, 50 L* background, average surround). Tonal palettes keep hue and chroma
// and vary tone, which is how the Material 3 schemes are built from one seed colour.

#include "model/Color.h"

namespace orv::hct {

struct Hct {
    double hue = 0;
    double chroma = 0;
    double tone = 0;
};

Hct fromArgb(Color c);
// The sRGB colour closest to the asked hue and chroma at exactly the asked tone; chroma is
// reduced when the gamut has no room for it.
Color toArgb(const Hct& hct);

double lstarFromArgb(Color c);

class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    static TonalPalette fromSeed(Color c);
    Color tone(double t) const { return toArgb({m_hue, m_chroma, t}); }
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

} // namespace orv::hct
