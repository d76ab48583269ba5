#include "screens/settings/app/AboutModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "services/Deployment.h"

#include <QPainter>
#include <QPen>

namespace orv {

AboutModel::AboutModel(QObject* parent) : SettingsPageModel(parent) {}

QString AboutModel::version() const
{
    return globalState().packageInfo.version;
}

bool AboutModel::hasProjectUrl() const
{
    return !deployment().projectUrl.isEmpty();
}

void AboutModel::checkUpdate()
{
    (void)handleCheckUpdate();
}

QCoro::Task<> AboutModel::handleCheckUpdate()
{
    PagePorts* const pagePorts = ports();
    if (!pagePorts)
        co_return;
    const std::function<QCoro::Task<std::optional<QVariantMap>>()> check = [pagePorts] {
        return pagePorts->checkForUpdateOrThrow();
    };
    auto running = loadingRun(check, appLocalizations().checkUpdate());
    const std::optional<std::optional<QVariantMap>> result = co_await running;
    // A failed check has been shown by the run; only a finished one has an outcome to tell.
    // The outcome is told even when the page has closed meanwhile: it is a dialog, not a write.
    if (result && PagePorts::current() == pagePorts)
        pagePorts->checkUpdateResultHandle(*result, true);
}

void AboutModel::openProject()
{
    const QString url = deployment().projectUrl;
    if (!url.isEmpty())
        (void)globalState().openUrl(url);
}

GridPainter::GridPainter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void GridPainter::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

QList<QLineF> GridPainter::lines(const QSizeF& area)
{
    constexpr double kStep = 20;
    QList<QLineF> out;
    for (double y = 0; y < area.height(); y += kStep)
        out.append(QLineF(0, y, area.width(), y));
    for (double x = 0; x < area.width(); x += kStep)
        out.append(QLineF(x, 0, x, area.height()));
    return out;
}

void GridPainter::paint(QPainter* painter)
{
    QPen pen(m_color);
    pen.setWidthF(1);
    painter->setPen(pen);
    painter->drawLines(lines(size()));
}

} // namespace orv
