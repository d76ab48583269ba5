/*
 * Converts colours between 8-bit sRGB and hue, chroma and tone. The forward path linearizes the
 * channels, goes through XYZ to CAM16 for hue and chroma, and takes tone from Y alone. The way
 * back is a search: toArgb bisects chroma, and for each chroma tried findCamByJ bisects lightness,
 * running the model in reverse with viewed() and measuring the clipped colour. Both directions
 * must use the same ViewingConditions, computed once at first use, or they stop being inverses.
 */
#include "widgets/Hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace orv::hct {

namespace {

using Vec3 = std::array<double, 3>;

constexpr double kPi = std::numbers::pi;

// Brings an angle into 0 up to 360. fmod keeps the sign of its input, so -30 stays -30 and needs
// the added turn to become 330.
double sanitizeDegrees(double d)
{
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

double signum(double v) { return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0); }

// Undoes the sRGB transfer curve: a channel of 0 to 255 becomes linear light of 0 to 100.
double linearized(int channel)
{
    const double n = channel / 255.0;
    return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}

// The inverse of linearized, and the place where gamut clipping happens: a channel outside 0 to
// 100 is clamped by itself. Negative input takes the linear branch, so pow is not given a negative
// base.
int delinearized(double linear)
{
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(d * 255.0)), 0, 255);
}

Vec3 xyzFromArgb(Color c)
{
    const double r = linearized(c.red()), g = linearized(c.green()), b = linearized(c.blue());
    return {0.41233895 * r + 0.35762064 * g + 0.18051042 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
            0.01932141 * r + 0.11916382 * g + 0.95034478 * b};
}

Color argbFromXyz(double x, double y, double z)
{
    const double r = 3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z;
    const double g = -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z;
    const double b = 0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z;
    return Color::fromArgb(255, delinearized(r), delinearized(g), delinearized(b));
}

// The point where the cube root and the straight line of labF meet: kKappa * kE is 8, and (8 + 16)
// / 116 equals the cube root of kE, 6/29. Changing one constant alone would open a step in the
// curve.
constexpr double kE = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) { return t > kE ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double labInvF(double ft)
{
    const double ft3 = ft * ft * ft;
    return ft3 > kE ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

// Tone to luminance on a scale of 0 to 100; for L* 50, (66 / 116) cubed gives about 18.4.
double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }

Color argbFromLstar(double lstar)
{
    const int v = delinearized(yFromLstar(lstar));
    return Color::fromArgb(255, v, v, v);
}

// The constants that fromArgb and viewed() share. make() fills the struct by position, so the
// order of the fields must match its return statement.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    Vec3 rgbD;

    static const ViewingConditions& standard()
    {
        static const ViewingConditions vc = make();
        return vc;
    }

private:
    static ViewingConditions make()
    {
        const Vec3 white{95.047, 100.0, 108.883};
        // With Y of about 18.4 for L* 50, this comes to about 11.7.
        const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        const double rW = white[0] * 0.401288 + white[1] * 0.650173 + white[2] * -0.051461;
        const double gW = white[0] * -0.250268 + white[1] * 1.204414 + white[2] * 0.045854;
        const double bW = white[0] * -0.002079 + white[1] * 0.048952 + white[2] * 0.953127;
        const double f = 0.8 + surround / 10.0;
        // A surround of 2.0 makes f 1.0, which takes the first branch and gives c = 0.69.
        const double c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        // The degree of adaptation to the white point, about 0.85 here. At 1 the factors in rgbD
        // would scale the white to 100 in each channel; at 0 they would be 1 and change nothing.
        const double d = std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        const Vec3 rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        const double n = yFromLstar(backgroundLstar) / white[1];
        const double z = 1.48 + std::sqrt(n);
        const double nbb = 0.725 / std::pow(n, 0.2);
        auto adapted = [&](double v) {
            const double af = std::pow(fl * v / 100.0, 0.42);
            return 400.0 * af / (af + 27.13);
        };
        const double rA = adapted(rgbD[0] * rW), gA = adapted(rgbD[1] * gW), bA = adapted(rgbD[2] * bW);
        const double aw = (2.0 * rA + gA + 0.05 * bA) * nbb;
        return {n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD};
    }
};

// One colour in two coordinate sets: hue, chroma and j, and the evenly spaced jstar, astar and
// bstar that distance() measures in. Both factories end in fromJchInternal, which derives the
// second set from the first.
struct Cam16 {
    double hue, chroma, j, jstar, astar, bstar;

    static Cam16 fromArgb(Color argb)
    {
        const auto& vc = ViewingConditions::standard();
        const Vec3 xyz = xyzFromArgb(argb);
        const double rC = 0.401288 * xyz[0] + 0.650173 * xyz[1] - 0.051461 * xyz[2];
        const double gC = -0.250268 * xyz[0] + 1.204414 * xyz[1] + 0.045854 * xyz[2];
        const double bC = -0.002079 * xyz[0] + 0.048952 * xyz[1] + 0.953127 * xyz[2];
        auto adapted = [&](double v) {
            // The power is taken of the magnitude and the sign put back afterwards, since pow of a
            // negative base with a fractional exponent is NaN.
            const double af = std::pow(vc.fl * std::fabs(v) / 100.0, 0.42);
            return signum(v) * 400.0 * af / (af + 27.13);
        };
        const double rA = adapted(vc.rgbD[0] * rC), gA = adapted(vc.rgbD[1] * gC), bA = adapted(vc.rgbD[2] * bC);
        const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
        const double b = (rA + gA - 2.0 * bA) / 9.0;
        const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
        const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
        const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
        const double ac = p2 * vc.nbb;
        const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
        // The added full turn does not change the cosine below, so viewed() can use the plain hue
        // for the same term.
        const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
        const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
        const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
        const double t = p1 * std::hypot(a, b) / (u + 0.305);
        const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
        const double chroma = alpha * std::sqrt(j / 100.0);
        return fromJchInternal(j, chroma, hue);
    }

    static Cam16 fromJch(double j, double chroma, double hue) { return fromJchInternal(j, chroma, hue); }

    double distance(const Cam16& o) const
    {
        const double dj = jstar - o.jstar, da = astar - o.astar, db = bstar - o.bstar;
        return 1.41 * std::pow(std::sqrt(dj * dj + da * da + db * db), 0.63);
    }

    // Runs the steps of fromArgb backwards, from lightness and chroma to cone responses, XYZ and
    // sRGB. A colour outside the gamut comes back clipped channel by channel, possibly with
    // another hue and tone than asked, which is why findCamByJ measures the result.
    Color viewed() const
    {
        const auto& vc = ViewingConditions::standard();
        // Black and greys get 0 here, which also avoids dividing by zero when j is 0.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(j / 100.0);
        const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
        const double hRad = hue * kPi / 180.0;
        const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
        const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
        const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
        const double p2 = ac / vc.nbb;
        const double hSin = std::sin(hRad), hCos = std::cos(hRad);
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos, b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        auto unadapt = [&](double v) {
            const double base = std::max(0.0, 27.13 * std::fabs(v) / (400.0 - std::fabs(v)));
            return signum(v) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        };
        const double rF = unadapt(rA) / vc.rgbD[0], gF = unadapt(gA) / vc.rgbD[1], bF = unadapt(bA) / vc.rgbD[2];
        const double x = 1.86206786 * rF - 1.01125463 * gF + 0.14918677 * bF;
        const double y = 0.38752654 * rF + 0.62144744 * gF - 0.00897398 * bF;
        const double z = -0.01584150 * rF - 0.03412294 * gF + 1.04996444 * bF;
        return argbFromXyz(x, y, z);
    }

private:
    static Cam16 fromJchInternal(double j, double chroma, double hue)
    {
        const auto& vc = ViewingConditions::standard();
        const double m = chroma * vc.flRoot;
        const double hRad = hue * kPi / 180.0;
        // Compresses lightness while keeping its ends: 0 stays 0, 50 becomes about 63 and 100
        // stays 100.
        const double jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
        const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
        return {hue, chroma, j, jstar, mstar * std::cos(hRad), mstar * std::sin(hRad)};
    }
};

// Lightness search at a fixed hue and chroma: the lightest J whose gamut-clipped colour lands
// on the asked tone and stays close to the asked hue.
std::optional<Cam16> findCamByJ(double hue, double chroma, double lstar)
{
    double low = 0.0, high = 100.0, bestDl = 1000.0, bestDe = 1000.0;
    std::optional<Cam16> best;
    // Halving 100 until at most 0.01 is left takes 14 rounds. The search relies on the clipped
    // tone rising with J.
    while (std::fabs(low - high) > 0.01) {
        const double mid = low + (high - low) / 2.0;
        const Color clipped = Cam16::fromJch(mid, chroma, hue).viewed();
        const double clippedLstar = lstarFromArgb(clipped);
        const double dl = std::fabs(lstar - clippedLstar);
        if (dl < 0.2) {
            const Cam16 camClipped = Cam16::fromArgb(clipped);
            // The reference has the clipped colour's own lightness and chroma but the asked hue,
            // so the distance counts hue drift alone.
            const double de = camClipped.distance(Cam16::fromJch(camClipped.j, camClipped.chroma, hue));
            if (de <= 1.0 && de <= bestDe) {
                bestDl = dl;
                bestDe = de;
                best = camClipped;
            }
        }
        if (bestDl == 0.0 && bestDe == 0.0)
            break;
        if (clippedLstar < lstar)
            low = mid;
        else
            high = mid;
    }
    return best;
}

} // namespace

double lstarFromArgb(Color c)
{
    return 116.0 * labF(xyzFromArgb(c)[1] / 100.0) - 16.0;
}

Hct fromArgb(Color c)
{
    const Cam16 cam = Cam16::fromArgb(c);
    return {cam.hue, cam.chroma, lstarFromArgb(c)};
}

Color toArgb(const Hct& hct)
{
    const double hue = sanitizeDegrees(hct.hue);
    const double lstar = hct.tone;
    // Nearly colourless requests, and tones that round to black or white (0.4 or 99.6), leave no
    // room for a hue and become a grey of that tone. Past this point chroma is at least 1, so the
    // loop below runs at least once.
    if (hct.chroma < 1.0 || std::lround(lstar) <= 0 || std::lround(lstar) >= 100)
        return argbFromLstar(lstar);
    // Bisection over chroma: the largest chroma up to the asked one that the gamut allows.
    double high = hct.chroma, mid = hct.chroma, low = 0.0;
    bool firstLoop = true;
    std::optional<Cam16> answer;
    // The first round tries the full chroma and returns at once if it fits. Otherwise the halving
    // starts: for chroma 48 it tries 24, then 36 if 24 fitted or 12 if not, until the interval is
    // under 0.4.
    while (std::fabs(low - high) >= 0.4) {
        const std::optional<Cam16> possible = findCamByJ(hue, mid, lstar);
        if (firstLoop) {
            if (possible)
                return possible->viewed();
            firstLoop = false;
            mid = low + (high - low) / 2.0;
            continue;
        }
        if (!possible) {
            high = mid;
        } else {
            answer = possible;
            low = mid;
        }
        mid = low + (high - low) / 2.0;
    }
    // Without a chroma that fitted, hue is given up and the tone kept.
    return answer ? answer->viewed() : argbFromLstar(lstar);
}

TonalPalette TonalPalette::fromSeed(Color c)
{
    // The seed's tone is dropped; a palette varies tone itself.
    const Hct h = fromArgb(c);
    return {h.hue, h.chroma};
}

} // namespace orv::hct
