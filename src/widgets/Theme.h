/*
 * Gives QML and C++ one shared source of colours and fonts. The writable properties are inputs: a
 * changed brightness, pure black flag or seed goes through rebuild() into m_target, and step()
 * then brings m_shown there from m_from. The role getters read m_shown, so bindings follow the
 * animation through schemeChanged, while sourceChanged reports the inputs. Fixed colours and text
 * styles do not depend on the scheme and are constant.
 */
#pragma once

// The theme the kit draws with: the Material 3 colour roles of the current scheme, the type
// scale and the colour and text-style helpers. A change of seed, brightness or pure black moves
// every role to its new value over 200 ms.

#include "widgets/MaterialScheme.h"
#include "model/ViewState.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

// These two types appear only as pointers in create(), so declaring them is enough.
class QQmlEngine;
class QJSEngine;

namespace orv {

// Color holds a packed 0xAARRGGBB value. fromRgba() keeps its alpha, where fromRgb() would make
// every colour opaque.
inline QColor toQColor(Color c) { return QColor::fromRgba(c.argb); }
// Reduces the colour to 8 bits per channel, so two QColors that differ by less than that can come
// out equal.
inline Color fromQColor(const QColor& c) { return Color{c.rgba()}; }

// The system colour scheme for a brightness: generated from the system scheme's primary colour,
// or from the default seed when the system offers none.
MaterialScheme getColorSchemeForBrightness(const ColorSchemes& schemes, bool dark);

// The fixed colours the screens draw with beside the scheme's roles: the Material palette's
// colours the look names (the same in light and dark), and the shades laid over pictures.
class ThemeColors {
    // A plain value type: each colour sits in a default member initialiser, and every copy carries
    // the full set. A new colour needs both a member and a Q_PROPERTY line to be visible in QML.
    Q_GADGET
    QML_VALUE_TYPE(themeColors)
    QML_UNCREATABLE("the theme's")
    Q_PROPERTY(QColor green500 MEMBER green500 CONSTANT)
    Q_PROPERTY(QColor green600 MEMBER green600 CONSTANT)
    Q_PROPERTY(QColor green700 MEMBER green700 CONSTANT)
    Q_PROPERTY(QColor red500 MEMBER red500 CONSTANT)
    Q_PROPERTY(QColor red700 MEMBER red700 CONSTANT)
    Q_PROPERTY(QColor orange500 MEMBER orange500 CONSTANT)
    Q_PROPERTY(QColor amber500 MEMBER amber500 CONSTANT)
    Q_PROPERTY(QColor indigo500 MEMBER indigo500 CONSTANT)
    Q_PROPERTY(QColor lightBlue500 MEMBER lightBlue500 CONSTANT)
    Q_PROPERTY(QColor grey50 MEMBER grey50 CONSTANT)
    Q_PROPERTY(QColor grey100 MEMBER grey100 CONSTANT)
    Q_PROPERTY(QColor grey400 MEMBER grey400 CONSTANT)
    Q_PROPERTY(QColor grey500 MEMBER grey500 CONSTANT)
    Q_PROPERTY(QColor grey600 MEMBER grey600 CONSTANT)
    Q_PROPERTY(QColor grey700 MEMBER grey700 CONSTANT)
    Q_PROPERTY(QColor grey900 MEMBER grey900 CONSTANT)
    Q_PROPERTY(QColor nearBlack MEMBER nearBlack CONSTANT)
    Q_PROPERTY(QColor black12 MEMBER black12 CONSTANT)
    Q_PROPERTY(QColor black15 MEMBER black15 CONSTANT)
    Q_PROPERTY(QColor black26 MEMBER black26 CONSTANT)
    Q_PROPERTY(QColor black30 MEMBER black30 CONSTANT)
    Q_PROPERTY(QColor black50 MEMBER black50 CONSTANT)
    Q_PROPERTY(QColor white38 MEMBER white38 CONSTANT)
    Q_PROPERTY(QColor white70 MEMBER white70 CONSTANT)
    Q_PROPERTY(QColor editorGutter MEMBER editorGutter CONSTANT)
    Q_PROPERTY(QColor editorText MEMBER editorText CONSTANT)
    Q_PROPERTY(QColor editorSelection MEMBER editorSelection CONSTANT)

public:
    // Success, a running start button.
    QColor green500 = QColor::fromRgba(0xFF4CAF50);
    QColor green600 = QColor::fromRgba(0xFF43A047);
    QColor green700 = QColor::fromRgba(0xFF388E3C);
    // Failure.
    QColor red500 = QColor::fromRgba(0xFFF44336);
    // Error texts on the sign-in look.
    QColor red700 = QColor::fromRgba(0xFFD32F2F);
    QColor orange500 = QColor::fromRgba(0xFFFF9800);
    // Waiting, light mode.
    QColor amber500 = QColor::fromRgba(0xFFFFC107);
    // Dark mode.
    QColor indigo500 = QColor::fromRgba(0xFF3F51B5);
    // The built-in seed.
    QColor lightBlue500 = QColor::fromRgba(0xFF03A9F4);
    // In the greys a higher number is a darker shade, from 0xFA per channel at 50 down to 0x21 at
    // 900.
    QColor grey50 = QColor::fromRgba(0xFFFAFAFA);
    QColor grey100 = QColor::fromRgba(0xFFF5F5F5);
    QColor grey400 = QColor::fromRgba(0xFFBDBDBD);
    QColor grey500 = QColor::fromRgba(0xFF9E9E9E);
    QColor grey600 = QColor::fromRgba(0xFF757575);
    QColor grey700 = QColor::fromRgba(0xFF616161);
    QColor grey900 = QColor::fromRgba(0xFF212121);
    // Darker than grey900 but still 12 of 255 per channel, so it stays distinct from true black.
    QColor nearBlack = QColor::fromRgba(0xFF0C0C0C);
    // Shades over a picture or a page.
    QColor black12 = QColor::fromRgba(0x1F000000);
    // The number in these names is the opacity in percent, held in the top byte: 0x26 is 38 of
    // 255, about 15 %.
    QColor black15 = QColor::fromRgba(0x26000000);
    QColor black26 = QColor::fromRgba(0x42000000);
    QColor black30 = QColor::fromRgba(0x4D000000);
    QColor black50 = QColor::fromRgba(0x80000000);
    // On the camera's picture.
    QColor white38 = QColor::fromRgba(0x61FFFFFF);
    // The same rule with white: 0xB3 is 179 of 255, about 70 %.
    QColor white70 = QColor::fromRgba(0xB3FFFFFF);
    // The profile editor's light look.
    QColor editorGutter = QColor::fromRgba(0xFF9D9D9F);
    QColor editorText = QColor::fromRgba(0xFF383A42);
    QColor editorSelection = QColor::fromRgba(0xFFD0D0D0);
};

// The two signals separate what was asked for from what is drawn. Code that reads target() should
// follow sourceChanged, which rebuild() emits once the new target is in place. Code that draws
// should follow schemeChanged, which comes with each step that alters the drawn scheme.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY sourceChanged)
    Q_PROPERTY(bool pureBlack READ pureBlack WRITE setPureBlack NOTIFY sourceChanged)
    Q_PROPERTY(QColor seedColor READ seedColor WRITE setSeedColor NOTIFY sourceChanged)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY sourceChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY schemeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY schemeChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY schemeChanged)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY schemeChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY schemeChanged)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY schemeChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY schemeChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY schemeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY schemeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY schemeChanged)
    Q_PROPERTY(orv::ThemeColors fixed READ fixed CONSTANT)
    Q_PROPERTY(QFont displayLarge READ displayLarge CONSTANT)
    Q_PROPERTY(QFont headlineSmall READ headlineSmall CONSTANT)
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont titleSmall READ titleSmall CONSTANT)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(QFont bodySmall READ bodySmall CONSTANT)
    Q_PROPERTY(QFont labelLarge READ labelLarge CONSTANT)
    Q_PROPERTY(QFont labelMedium READ labelMedium CONSTANT)
    Q_PROPERTY(QFont labelSmall READ labelSmall CONSTANT)
    Q_PROPERTY(QString emojiFamily READ emojiFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

public:
    // Not default-constructible, so QML takes the shared instance from create().
    explicit Theme(QObject* parent);

    static Theme* instance();
    // The entry point the QML engine uses for a singleton. Both arguments are ignored, and the
    // object is marked as owned by C++, so an engine that shuts down does not delete it.
    static Theme* create(QQmlEngine*, QJSEngine*);

    // In milliseconds. The progress is linear, so half of each colour's way is done after 100 ms.
    // A change during a running animation starts the full time again.
    static constexpr int kAnimationMs = 200;

    // The brightness asked for. It flips as soon as setDark() runs, while the colours are still on
    // their way.
    bool dark() const { return m_dark; }
    // Setting the present value returns early, so a repeated assignment neither restarts the
    // animation nor emits a signal.
    void setDark(bool dark);
    bool pureBlack() const { return m_pureBlack; }
    // The flag is kept in light mode too, but rebuild() applies it only together with dark. Set
    // while light, it shows its effect at the next switch to dark.
    void setPureBlack(bool pureBlack);
    QColor seedColor() const { return toQColor(m_seed); }
    // The comparison with the present seed is made after the conversion to Color, so a difference
    // lost in 8-bit rounding counts as no change.
    void setSeedColor(const QColor& seed);
    bool animated() const { return m_animated; }
    // Turning this off during an animation puts the target colours up at once. Turning it on moves
    // nothing by itself; it matters from the next change of an input.
    void setAnimated(bool animated);

    // The scheme being moved to, and the one drawn at this moment of the animation.
    const MaterialScheme& target() const { return m_target; }
    // The reference stays valid as long as the theme, but its contents change with every step.
    // Copy the scheme to hold on to the colours of one moment.
    const MaterialScheme& shown() const { return m_shown; }

    // Returns a fresh value built from the member initialisers. It depends on no theme state,
    // which is what allows the property to be CONSTANT.
    ThemeColors fixed() const { return {}; }
    // The role getters convert from m_shown, so during an animation they return blended colours. A
    // new role needs an entry in ORV_SCHEME_ROLES as well as a getter and a property here; without
    // that entry step() would leave it at its old value until the last step.
    QColor primary() const { return toQColor(m_shown.primary); }
    // By the Material convention an "on" role is the colour for text and icons placed on the role
    // it names, so the two are used as a pair.
    QColor onPrimary() const { return toQColor(m_shown.onPrimary); }
    QColor primaryContainer() const { return toQColor(m_shown.primaryContainer); }
    QColor onPrimaryContainer() const { return toQColor(m_shown.onPrimaryContainer); }
    QColor inversePrimary() const { return toQColor(m_shown.inversePrimary); }
    QColor surfaceTint() const { return toQColor(m_shown.surfaceTint); }
    QColor secondary() const { return toQColor(m_shown.secondary); }
    QColor onSecondary() const { return toQColor(m_shown.onSecondary); }
    QColor secondaryContainer() const { return toQColor(m_shown.secondaryContainer); }
    QColor onSecondaryContainer() const { return toQColor(m_shown.onSecondaryContainer); }
    QColor tertiary() const { return toQColor(m_shown.tertiary); }
    QColor onTertiary() const { return toQColor(m_shown.onTertiary); }
    QColor tertiaryContainer() const { return toQColor(m_shown.tertiaryContainer); }
    QColor onTertiaryContainer() const { return toQColor(m_shown.onTertiaryContainer); }
    QColor error() const { return toQColor(m_shown.error); }
    QColor onError() const { return toQColor(m_shown.onError); }
    QColor errorContainer() const { return toQColor(m_shown.errorContainer); }
    QColor onErrorContainer() const { return toQColor(m_shown.onErrorContainer); }
    QColor surface() const { return toQColor(m_shown.surface); }
    QColor onSurface() const { return toQColor(m_shown.onSurface); }
    QColor surfaceDim() const { return toQColor(m_shown.surfaceDim); }
    QColor surfaceBright() const { return toQColor(m_shown.surfaceBright); }
    // The container roles form a scale for layered surfaces, where a neighbouring step sets a
    // nested area apart from the one around it.
    QColor surfaceContainerLowest() const { return toQColor(m_shown.surfaceContainerLowest); }
    QColor surfaceContainerLow() const { return toQColor(m_shown.surfaceContainerLow); }
    QColor surfaceContainer() const { return toQColor(m_shown.surfaceContainer); }
    QColor surfaceContainerHigh() const { return toQColor(m_shown.surfaceContainerHigh); }
    QColor surfaceContainerHighest() const { return toQColor(m_shown.surfaceContainerHighest); }
    QColor inverseSurface() const { return toQColor(m_shown.inverseSurface); }
    // Belongs on inverseSurface, not on surface: the inverse pair contrasts with the rest of the
    // screen.
    QColor onInverseSurface() const { return toQColor(m_shown.onInverseSurface); }
    QColor shadow() const { return toQColor(m_shown.shadow); }
    QColor scrim() const { return toQColor(m_shown.scrim); }
    QColor surfaceVariant() const { return toQColor(m_shown.surfaceVariant); }
    QColor onSurfaceVariant() const { return toQColor(m_shown.onSurfaceVariant); }
    QColor outline() const { return toQColor(m_shown.outline); }
    QColor outlineVariant() const { return toQColor(m_shown.outlineVariant); }

    // The type scale is in pixels, not points, so the system's points-per-inch setting does not
    // change it. The getters use no theme state and are static, which fits their CONSTANT
    // properties.
    static QFont displayLarge() { return style(57, QFont::Normal); }
    static QFont headlineSmall() { return style(24, QFont::Normal); }
    static QFont titleLarge() { return style(22, QFont::Normal); }
    // The same 16 pixels as bodyLarge; the Medium weight alone tells the two apart.
    static QFont titleMedium() { return style(16, QFont::Medium); }
    static QFont titleSmall() { return style(14, QFont::Medium); }
    static QFont bodyLarge() { return style(16, QFont::Normal); }
    static QFont bodyMedium() { return style(14, QFont::Normal); }
    static QFont bodySmall() { return style(12, QFont::Normal); }
    // Yields the same font as titleSmall. They are separate names, so one can be changed without
    // the other.
    static QFont labelLarge() { return style(14, QFont::Medium); }
    static QFont labelMedium() { return style(12, QFont::Medium); }
    static QFont labelSmall() { return style(11, QFont::Medium); }
    static QString emojiFamily();
    // Just a family name. The font itself has to be installed or loaded by the application,
    // otherwise Qt substitutes another and the icons do not appear as intended.
    static QString iconFamily();

    // The colour helpers up to darken() depend on their argument alone, so they are static and
    // give the same result in light and dark.
    Q_INVOKABLE static QColor toLight(const QColor& c);
    Q_INVOKABLE static QColor toLighter(const QColor& c);
    Q_INVOKABLE static QColor toSoft(const QColor& c);
    Q_INVOKABLE static QColor darken(const QColor& c);
    // Not static because it passes the target's brightness on. A QML binding does not see that
    // dependency inside a method call, so it has to read dark as well if it is to update with the
    // brightness.
    Q_INVOKABLE QColor blendDarken(const QColor& c, double factor) const;
    // Changes the weight on a copy; family, size and the other attributes stay as they were.
    Q_INVOKABLE static QFont toBold(const QFont& f);
    // The step is in the font's own unit, pixels or points, may be negative, and never takes the
    // size below 1.
    Q_INVOKABLE static QFont adjustSize(const QFont& f, int step);
    // Primary, secondary and tertiary of the scheme a seed gives at the current brightness (the
    // colour-scheme preview).
    Q_INVOKABLE QList<QColor> previewColors(const QColor& seed) const;
    // Finishes a running theme animation at once.
    Q_INVOKABLE void finishAnimation();

signals:
    // When rebuild() emits this, target() is already new but shown() still holds the old colours,
    // even with animation off.
    void sourceChanged();
    // One signal serves all the roles, so each emission re-evaluates every binding to any of them.
    void schemeChanged();

private:
    static QFont style(int pixelSize, QFont::Weight weight);
    // Has to run after any change to m_dark, m_pureBlack or m_seed, since nothing else recomputes
    // the target from them.
    void rebuild();
    // Takes the progress from 0 to 1. At 1 or more it copies the target whole, so no rounding is
    // left over at the end.
    void step(double t);

    // The constructor builds the first scheme from these defaults, so they decide how the theme
    // looks before any setter is called.
    bool m_dark = false;
    bool m_pureBlack = false;
    bool m_animated = true;
    Color m_seed = kDefaultSeedColor;
    // The colours drawn when the latest change arrived. Every step blends from here rather than
    // from the previous step, so rounding errors do not add up.
    MaterialScheme m_from;
    MaterialScheme m_target;
    // The one scheme the role getters read. After construction only step() writes it, which keeps
    // each change paired with schemeChanged.
    MaterialScheme m_shown;
    // Animates a single number from 0 to 1 rather than colours, so one clock moves all the roles
    // together.
    QVariantAnimation m_animation;
};

} // namespace orv
