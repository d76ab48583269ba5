#include "screens/settings/app/ThemeModel.h"

#include "app/Providers.h"

namespace orv {

ThemeModel::ThemeModel(QObject* parent) : SettingsPageModel(parent) {}

void ThemeModel::follow()
{
    connect(&providers().appSchemes, &Observable::changed, this, &ThemeModel::systemSeedChanged);
}

QVariantList ThemeModel::colors()
{
    static const quint32 fixed[] = {0xFF03A9F4, 0xFF2196F3, 0xFFE91E63, 0xFFE84393, 0xFF009688, 0xFF673AB7, 0xFF3F51B5,
                                    0xFF4CAF50, 0xFF2ECC71, 0xFFFFC107, 0xFFFF5722, 0xFFE67E22, 0xFFF44336, 0xFFE74C3C,
                                    0xFF00BCD4, 0xFF1ABC9C, 0xFF3498DB, 0xFF273C75, 0xFF34495E};
    QVariantList out{QVariant()};
    for (quint32 c : fixed)
        out.append(qint64(c));
    return out;
}

QColor ThemeModel::systemLightSeed() const
{
    return QColor::fromRgba(providers().appSchemes.state().seedColor(false).argb);
}

QColor ThemeModel::systemDarkSeed() const
{
    return QColor::fromRgba(providers().appSchemes.state().seedColor(true).argb);
}

} // namespace orv
