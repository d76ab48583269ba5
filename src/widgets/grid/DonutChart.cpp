/*
 * Draws a ring chart and animates it between two value lists. setSegments() parses the QML list,
 * moves the current data to the old list and restarts a 0 to 1 animation, whose steps store the
 * progress and ask for a repaint. paint() hands both lists and the progress to a
 * DonutChartPainter, which works out the frame's values and gets its arcs from the grid geometry
 * functions.
 */
#include "widgets/grid/DonutChart.h"

#include "widgets/grid/GridGeometry.h"

#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QtQml/qqmlinfo.h>

#include <cmath>
#include <numbers>

namespace orv {

QString DonutChartData::toString() const
{
    // Whole numbers keep one decimal, as a double's usual text does ("1.0").
    QString number = QString::number(m_value, 'g', QLocale::FloatingPointShortest);
    // Exponent forms such as 1e+20 and the texts of infinity and NaN stay as they are.
    if (std::isfinite(m_value) && !number.contains(u'.') && !number.contains(u'e'))
        number += QStringLiteral(".0");
    return QStringLiteral("DonutChartData{_value: ") + number + QStringLiteral("}");
}

size_t qHash(const DonutChartData& data, size_t seed)
{
    return (::qHash(data.value(), seed) ^ ::qHash(data.color().rgba64(), seed));
}

QList<DonutChartData> DonutChartPainter::interpolatedData() const
{
    // Lists of different lengths cannot be paired by index, so the new one shows at once, without
    // motion.
    if (m_old.size() != m_new.size())
        return m_new;
    QList<double> from;
    QList<double> to;
    for (int i = 0; i < m_new.size(); ++i) {
        from.append(m_old[i].value());
        to.append(m_new[i].value());
    }
    // Sizes move between the lists, but colours come from the new list from the first frame on.
    const QList<double> drawn = grid::interpolateDonut(from, to, m_progress);
    QList<DonutChartData> result;
    result.reserve(drawn.size());
    // interpolateDonut gives stored values; the segment adds its 1 again.
    for (int i = 0; i < drawn.size(); ++i)
        result.append(DonutChartData(drawn[i] - 1.0, m_new[i].color()));
    return result;
}

void DonutChartPainter::paint(QPainter* painter, QSizeF size) const
{
    const QList<DonutChartData> segments = interpolatedData();
    QList<double> values;
    values.reserve(segments.size());
    for (const auto& s : segments)
        values.append(s.value());
    const grid::DonutGeometry g = grid::donutGeometry(size, values);
    if (g.arcs.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF square(g.center.x() - g.radius, g.center.y() - g.radius, 2 * g.radius, 2 * g.radius);
    // drawArc() takes sixteenths of a degree, so a quarter turn of pi/2 becomes 90 * 16 = 1440.
    constexpr double toSixteenths = 180.0 / std::numbers::pi * 16.0;
    for (const auto& arc : g.arcs) {
        // Segments without a positive sweep have no arc, so the colour is found through
        // arc.segment and not by the arc's position in the list.
        QPen pen(segments[arc.segment].color(), grid::kDonutStroke, Qt::SolidLine, Qt::RoundCap);
        painter->setPen(pen);
        // Qt counts angles counter-clockwise; the geometry counts them clockwise on screen.
        painter->drawArc(square, int(std::lround(-arc.start * toSixteenths)), int(std::lround(-arc.sweep * toSixteenths)));
    }
}

DonutChart::DonutChart(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(m_duration);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        emit progressChanged();
        update();
    });
}

QList<DonutChartData> DonutChart::parse(const QVariantList& segments)
{
    QList<DonutChartData> result;
    result.reserve(segments.size());
    for (const QVariant& entry : segments) {
        const QVariantMap map = entry.toMap();
        bool ok = false;
        const double value = map.value(QStringLiteral("value")).toDouble(&ok);
        if (!ok)
            qmlWarning(this) << "DonutChart: a segment without a numeric value counts as 0";
        QColor color = map.value(QStringLiteral("color")).value<QColor>();
        // Where the variant does not convert to a valid QColor its text is tried; if that fails
        // too, the segment stays in the list with an invalid colour. One entry out for each entry
        // in keeps the indexes that pair old and new segments.
        if (!color.isValid())
            color = QColor::fromString(map.value(QStringLiteral("color")).toString());
        result.append(DonutChartData(ok ? value : 0.0, color));
    }
    return result;
}

void DonutChart::setSegments(const QVariantList& segments)
{
    m_segments = segments;
    QList<DonutChartData> next = parse(segments);
    // With both lists equal, interpolation gives the same values at any progress, so the animation
    // need not run.
    if (!isComponentComplete()) {
        // The first list shows without motion.
        m_oldData = next;
        m_data = std::move(next);
    } else {
        // Always from the previous list, even when its animation had not finished.
        m_oldData = m_data;
        m_data = std::move(next);
        // Progress returns to 0 together with the swap of the lists; otherwise a repaint could
        // pair the new lists with the end of the last run.
        m_animation.stop();
        m_progress = 0;
        emit progressChanged();
        m_animation.start();
    }
    emit segmentsChanged();
    update();
}

void DonutChart::setDuration(int ms)
{
    // QVariantAnimation refuses a negative duration, so clamping first keeps the property and the
    // animation in agreement.
    ms = std::max(ms, 0);
    if (m_duration == ms)
        return;
    m_duration = ms;
    m_animation.setDuration(ms);
    emit durationChanged();
}

void DonutChart::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    update();
}

void DonutChart::paint(QPainter* painter)
{
    DonutChartPainter(m_oldData, m_data, m_progress).paint(painter, size());
}

} // namespace orv
