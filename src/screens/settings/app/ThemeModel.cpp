#include "screens/settings/app/ThemeModel.h"

#include "app/Providers.h"

namespace orv {

namespace {
std::optional<quint32> argbOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return quint32(value.toLongLong());
}
} // namespace

ThemeModel::ThemeModel(QObject* parent) : SettingsPageModel(parent), m_shown(providers().themeSetting.state())
{
    connect(&providers().themeSetting, &Observable::changed, this, [this] {
        const ThemeProps next = providers().themeSetting.state();
        const ThemeProps before = std::exchange(m_shown, next);
        if (before.themeMode != next.themeMode)
            emit themeModeChanged();
        if (before.primaryColor != next.primaryColor)
            emit primaryColorChanged();
        if (before.pureBlack != next.pureBlack)
            emit pureBlackChanged();
    });
    connect(&providers().appSchemes, &Observable::changed, this, &ThemeModel::systemSeedChanged);
}

int ThemeModel::themeMode() const
{
    return int(m_shown.themeMode);
}

void ThemeModel::setThemeMode(int mode)
{
    const auto modes = enumValues<ThemeMode>();
    if (mode < 0 || mode >= int(modes.size()))
        return;
    const ThemeMode value = modes[std::size_t(mode)];
    providers().themeSetting.updateState([value](ThemeProps props) {
        props.themeMode = value;
        return props;
    });
}

QVariant ThemeModel::primaryColor() const
{
    return m_shown.primaryColor ? QVariant(qint64(*m_shown.primaryColor)) : QVariant();
}

void ThemeModel::setPrimaryColor(const QVariant& argb)
{
    const std::optional<quint32> value = argbOf(argb);
    providers().themeSetting.updateState([value](ThemeProps props) {
        props.primaryColor = value;
        return props;
    });
}

bool ThemeModel::isSelectedColor(const QVariant& argb) const
{
    return argbOf(argb) == m_shown.primaryColor;
}

bool ThemeModel::pureBlack() const
{
    return m_shown.pureBlack;
}

void ThemeModel::setPureBlack(bool value)
{
    providers().themeSetting.updateState([value](ThemeProps props) {
        props.pureBlack = value;
        return props;
    });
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
