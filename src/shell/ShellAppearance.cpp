/*
 * Turns settings and platform brightness into the loaded language and the theme's colours. Changes
 * arrive in onSettings, which compares them with what was last applied and calls apply only for a
 * difference. The remembered locale, theme settings and darkness are what make that comparison
 * work.
 */
#include "shell/ShellAppearance.h"

#include "app/Providers.h"
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/AppLocalizations.h"
#include "model/Other.h"
#include "widgets/Theme.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

namespace orv {

ShellAppearance::ShellAppearance(StateProviders& providers, Theme& theme, QObject* parent)
    : QObject(parent), m_providers(providers), m_theme(theme)
{
    connect(&m_providers.appSetting, &Observable::changed, this, &ShellAppearance::onSettings);
    connect(&m_providers.themeSetting, &Observable::changed, this, &ShellAppearance::onSettings);
    // The platform's brightness, live: the system mode follows it while the client runs.
    connect(&m_providers.appBrightness, &Observable::changed, this, &ShellAppearance::onSettings);
}

// Judges the system mode by the palette's window colour: a lightness of 32 is dark, while 128
// already counts as light.
bool ShellAppearance::isDark(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    case ThemeMode::system:
        break;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}

// The reported brightness wins in the system mode; until there is one, the palette decides.
bool ShellAppearance::darkFor(ThemeMode mode) const
{
    const std::optional<Brightness> brightness = m_providers.appBrightness.state();
    if (mode == ThemeMode::system && brightness)
        return *brightness == Brightness::dark;
    return isDark(mode);
}

// A colour chosen by the user takes precedence over the system's, in dark and light alike.
Color ShellAppearance::seedColor(const ThemeProps& theme, const ColorSchemes& schemes, bool dark)
{
    if (theme.primaryColor)
        return Color{*theme.primaryColor};
    return schemes.seedColor(dark);
}

void ShellAppearance::setSystemColorSchemes(const ColorSchemes& schemes)
{
    // Equal schemes must not clear the remembered settings, as that would force a rebuild.
    if (schemes == m_schemes)
        return;
    m_schemes = schemes;
    m_themeProps.reset(); // the seed may come from the system schemes
    onSettings();
}

void ShellAppearance::onSettings()
{
    const std::optional<QString> locale = m_providers.appSetting.state().locale;
    const ThemeProps theme = m_providers.themeSetting.state();
    // Darkness is compared separately because it can change while the settings stay equal. In
    // light mode a brightness report changes nothing and ends here.
    if (m_themeProps && *m_themeProps == theme && m_locale == locale && m_dark == darkFor(theme.themeMode))
        return; // another setting changed: nothing to rebuild
    apply();
}

void ShellAppearance::apply()
{
    const std::optional<QString> locale = m_providers.appSetting.state().locale;
    const ThemeProps theme = m_providers.themeSetting.state();
    // Also true on the first run and after new system schemes, when the remembered settings are
    // empty.
    if (!m_themeProps || m_locale != locale) {
        // None follows the system's language.
        std::optional<LocaleId> wanted;
        if (locale)
            wanted = LocaleId::fromTag(*locale);
        // Covers a stored tag that cannot be parsed as well as no tag.
        if (!wanted)
            wanted = LocaleId::fromQLocale(QLocale::system());
        AppLocalizations::load(AppLocalizationDelegate::resolve(*wanted));
    }
    const bool dark = darkFor(theme.themeMode);
    m_dark = dark;
    m_theme.setDark(dark);
    m_theme.setPureBlack(theme.pureBlack);
    m_theme.setSeedColor(toQColor(seedColor(theme, m_schemes, dark)));
    // Remembered before the signal, so that listeners see a finished state and the next comparison
    // uses these values.
    m_locale = locale;
    m_themeProps = theme;
    ++m_rebuilds;
    emit rebuilt();
}

} // namespace orv
