#include "screens/settings/app/AboutModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "model/Detach.h"
#include "services/Deployment.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QQmlEngine>

namespace orv {

AboutModel::AboutModel(QObject* parent) : SettingsPageModel(parent) {}

QString AboutModel::version() const
{
    return global().packageInfo.version;
}

bool AboutModel::hasProjectUrl() const
{
    return !deployment().projectUrl.isEmpty();
}

void AboutModel::checkUpdate()
{
    detach(handleCheckUpdate());
}

QCoro::Task<> AboutModel::handleCheckUpdate()
{
    PagePorts* const pagePorts = ports();
    if (!pagePorts)
        co_return;
    // The ports live as long as the engine that made this page.
    const QPointer<QQmlEngine> engine(qmlEngine(this));
    const std::function<QCoro::Task<std::optional<QVariantMap>>()> check = [pagePorts] {
        return pagePorts->checkForUpdateOrThrow();
    };
    auto running = loadingRun(check, appLocalizations().checkUpdate());
    const std::optional<std::optional<QVariantMap>> result = co_await running;
    // A failed check has been shown by the run; only a finished one has an outcome to tell.
    // The outcome is told even when the page has closed meanwhile: it is a dialog, not a write.
    if (result && engine)
        pagePorts->checkUpdateResultHandle(*result, true);
}

void AboutModel::openProject()
{
    const QString url = deployment().projectUrl;
    if (!url.isEmpty())
        detach(global().openUrl(url));
}

GridPainter::GridPainter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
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

QList<QRectF> GridPainter::circles(const QSizeF& area)
{
    return {QRectF(area.width() - 100, -50, 150, 150), QRectF(-30, area.height() - 90, 120, 120)};
}

void GridPainter::setRadius(double radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void GridPainter::paint(QPainter* painter)
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), size()), m_radius, m_radius);
    painter->setClipPath(outline);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    for (const QRectF& circle : circles(size()))
        painter->drawEllipse(circle);
    // The lines stay crisp: whole pixels, no smoothing.
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(m_color);
    pen.setWidthF(1);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(lines(size()));
}

} // namespace orv
