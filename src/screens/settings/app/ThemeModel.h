#pragma once

// The theme page: the mode (system, light, dark), the primary colour (none follows the
// system's colours, or one of nineteen) and pure black; each stored at once, each telling only
// of its own field.

#include "screens/settings/app/SettingsPageModel.h"

#include <QColor>
#include <QVariantList>

namespace orv {

class ThemeModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    // 0 system, 1 light, 2 dark.
    Q_PROPERTY(int themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    // The stored ARGB value, or null.
    Q_PROPERTY(QVariant primaryColor READ primaryColor NOTIFY primaryColorChanged)
    Q_PROPERTY(bool pureBlack READ pureBlack WRITE setPureBlack NOTIFY pureBlackChanged)
    // The twenty tiles: null (the system's colours), then the fixed ARGB values.
    Q_PROPERTY(QVariantList colors READ colors CONSTANT)
    // The seed of the system's scheme for a brightness, for the first tile's preview.
    Q_PROPERTY(QColor systemLightSeed READ systemLightSeed NOTIFY systemSeedChanged)
    Q_PROPERTY(QColor systemDarkSeed READ systemDarkSeed NOTIFY systemSeedChanged)

public:
    explicit ThemeModel(QObject* parent = nullptr);

    int themeMode() const;
    void setThemeMode(int mode);
    QVariant primaryColor() const;
    // A tile's value: null stores no colour.
    Q_INVOKABLE void setPrimaryColor(const QVariant& argb);
    // Whether a tile's value is the stored one (none equals none; alpha counts).
    Q_INVOKABLE bool isSelectedColor(const QVariant& argb) const;
    bool pureBlack() const;
    void setPureBlack(bool value);
    static QVariantList colors();
    QColor systemLightSeed() const;
    QColor systemDarkSeed() const;

signals:
    void themeModeChanged();
    void primaryColorChanged();
    void pureBlackChanged();
    void systemSeedChanged();

private:
    ThemeProps m_shown;
};

} // namespace orv
