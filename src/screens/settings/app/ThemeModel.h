#pragma once

// The theme page's tiles: the twenty primary colours (none follows the system's colours, then
// nineteen fixed ones) and the system's own seeds for the first tile's preview. The mode, the
// colour and pure black are the page's settings rows.

#include "screens/settings/app/SettingsPageModel.h"

#include <QColor>
#include <QStringList>
#include <QVariantList>

namespace orv {

class ThemeModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    // The twenty tiles: null (the system's colours), then the fixed ARGB values.
    Q_PROPERTY(QVariantList colors READ colors CONSTANT)
    // The catalog keys of the tiles' colour names, in the same order.
    Q_PROPERTY(QStringList colorNames READ colorNames CONSTANT)
    // The seed of the system's scheme for a brightness, for the first tile's preview.
    Q_PROPERTY(QColor systemLightSeed READ systemLightSeed NOTIFY systemSeedChanged)
    Q_PROPERTY(QColor systemDarkSeed READ systemDarkSeed NOTIFY systemSeedChanged)

public:
    explicit ThemeModel(QObject* parent = nullptr);

    static QVariantList colors();
    static QStringList colorNames();
    QColor systemLightSeed() const;
    QColor systemDarkSeed() const;

signals:
    void systemSeedChanged();

protected:
    void follow() override;
};

} // namespace orv
