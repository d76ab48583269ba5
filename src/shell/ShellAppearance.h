#pragma once

// Theme and language of the application: follows only the language setting, the theme
// settings (primary colour, mode, pure black) and, in the system mode, the platform's
// brightness, so a change of any other application setting leaves the interface as it is. The theme's colours move to a new scheme over 200 ms.

#include "model/SettingsProps.h"
#include "model/ViewState.h"

#include <QObject>

#include <optional>

namespace orv {

class StateProviders;
class Theme;


class ShellAppearance : public QObject {
    Q_OBJECT
public:
    ShellAppearance(StateProviders& providers, Theme& theme, QObject* parent = nullptr);

    // Applies the current settings (also at start).
    void apply();
    int rebuildCount() const { return m_rebuilds; }

    // The system schemes (none on a system without accent colours).
    void setSystemColorSchemes(const ColorSchemes& schemes);
    const ColorSchemes& systemColorSchemes() const { return m_schemes; }

    // Whether the dark theme shows for a mode: "system" follows the platform's palette.
    static bool isDark(ThemeMode mode);
    // The seed colour for the theme settings and the system schemes.
    static Color seedColor(const ThemeProps& theme, const ColorSchemes& schemes, bool dark);

signals:
    void rebuilt();

private:
    void onSettings();
    // The dark theme for a mode: the system mode follows the platform brightness last reported.
    bool darkFor(ThemeMode mode) const;

    StateProviders& m_providers;
    Theme& m_theme;
    ColorSchemes m_schemes;
    std::optional<QString> m_locale;
    std::optional<ThemeProps> m_themeProps;
    bool m_dark = false;
    int m_rebuilds = 0;
};

} // namespace orv
