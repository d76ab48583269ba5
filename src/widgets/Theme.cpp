/*
 * Builds colour schemes from a seed and a brightness and moves the drawn scheme to each new one.
 * The setters store an input and call rebuild(), which computes m_target, freezes the drawn
 * colours in m_from and starts the animation. Every tick passes through step(), which writes
 * m_shown and announces it. The remaining functions are stateless colour and font helpers, apart
 * from two that read the target's brightness.
 */
#include "widgets/Theme.h"

#include <QQmlEngine>

#include <cmath>

namespace orv {

using namespace Qt::StringLiterals;

MaterialScheme getColorSchemeForBrightness(const ColorSchemes& schemes, bool dark)
{
    return MaterialScheme::fromSeed(schemes.seedColor(dark), dark);
}

namespace {

int lerp(int a, int b, double t)
{
    // Rounds to the nearest step: from 0 to 255 at t = 0.5 gives 127.5, hence 128.
    return int(std::lround(a + (b - a) * t));
}

Color lerp(Color a, Color b, double t)
{
    return Color::fromArgb(lerp(a.alpha(), b.alpha(), t), lerp(a.red(), b.red(), t), lerp(a.green(), b.green(), t),
                           lerp(a.blue(), b.blue(), t));
}

} // namespace

Theme::Theme(QObject* parent) : QObject(parent)
{
    m_target = MaterialScheme::fromSeed(m_seed, m_dark);
    // All three schemes start equal, so the first one appears without an animation.
    m_from = m_target;
    m_shown = m_target;
    m_animation.setDuration(kAnimationMs);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
}

Theme* Theme::instance()
{
    static auto* theme = new Theme(nullptr);
    return theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*)
{
    Theme* theme = instance();
    QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
    return theme;
}

void Theme::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    rebuild();
}

void Theme::setPureBlack(bool pureBlack)
{
    if (pureBlack == m_pureBlack)
        return;
    m_pureBlack = pureBlack;
    rebuild();
}

void Theme::setSeedColor(const QColor& seed)
{
    const Color next = fromQColor(seed);
    if (next == m_seed)
        return;
    m_seed = next;
    rebuild();
}

void Theme::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    // With no further ticks wanted, the colours jump to the target instead of stopping halfway.
    if (!animated)
        finishAnimation();
    emit sourceChanged();
}

void Theme::rebuild()
{
    // Pure black applies to the dark scheme only.
    m_target = toPureBlack(MaterialScheme::fromSeed(m_seed, m_dark), m_dark && m_pureBlack);
    // Starting from the drawn colours, not the old target, keeps a change in mid-animation from
    // jumping.
    m_from = m_shown;
    emit sourceChanged();
    // start() does nothing on a running animation, so it is stopped first to begin again at 0.
    m_animation.stop();
    if (m_animated) {
        m_animation.start();
    } else {
        step(1.0);
    }
}

void Theme::finishAnimation()
{
    m_animation.stop();
    step(1.0);
}

void Theme::step(double t)
{
    MaterialScheme next = t >= 1.0 ? m_target : m_from;
    if (t < 1.0) {
        // The brightness flag cannot be blended, so it takes the target's value from the first
        // step.
        next.dark = m_target.dark;
#define ORV_SCHEME_LERP(name, palette, light, darkTone) next.name = lerp(m_from.name, m_target.name, t);
        ORV_SCHEME_ROLES(ORV_SCHEME_LERP)
#undef ORV_SCHEME_LERP
    }
    // Steps too small to alter a rounded channel emit nothing, which spares every colour binding a
    // re-evaluation.
    if (next == m_shown)
        return;
    m_shown = next;
    emit schemeChanged();
}

QString Theme::emojiFamily()
{
    // The family the interface names is not packaged here; the colour emoji font stands in.
    return u"Noto Color Emoji"_s;
}

QString Theme::iconFamily()
{
    return u"Material Icons"_s;
}

QFont Theme::style(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QColor Theme::toLight(const QColor& c) { return toQColor(ColorExtension::toLight(fromQColor(c))); }
QColor Theme::toLighter(const QColor& c) { return toQColor(ColorExtension::toLighter(fromQColor(c))); }
QColor Theme::toSoft(const QColor& c) { return toQColor(ColorExtension::toSoft(fromQColor(c))); }
QColor Theme::darken(const QColor& c) { return toQColor(ColorExtension::darken(fromQColor(c))); }

QColor Theme::blendDarken(const QColor& c, double factor) const
{
    return toQColor(ColorExtension::blendDarken(fromQColor(c), m_target.dark, factor));
}

QFont Theme::toBold(const QFont& f)
{
    QFont bold = f;
    bold.setWeight(QFont::Bold);
    return bold;
}

QFont Theme::adjustSize(const QFont& f, int step)
{
    QFont sized = f;
    // A font sized in points reports a pixel size of -1, so the step is applied in the unit the
    // font uses. The floor of 1 keeps the size valid: 14 pixels with a step of -20 gives 1, not
    // -6.
    if (f.pixelSize() > 0)
        sized.setPixelSize(std::max(1, f.pixelSize() + step));
    else
        sized.setPointSizeF(std::max(1.0, f.pointSizeF() + step));
    return sized;
}

QList<QColor> Theme::previewColors(const QColor& seed) const
{
    const MaterialScheme s = MaterialScheme::fromSeed(fromQColor(seed), m_target.dark);
    return {toQColor(s.primary), toQColor(s.secondary), toQColor(s.tertiary)};
}

} // namespace orv
