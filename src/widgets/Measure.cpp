/*
 * Measures text by laying it out off screen with QTextLayout, taking the widest line and the sum
 * of the line heights. The one-line heights use the same path on first request and are then kept
 * as long as the singleton lives.
 */
#include "widgets/Measure.h"

#include "widgets/Theme.h"

#include <QQmlEngine>
#include <QTextLayout>

#include <cmath>

namespace orv {

using namespace Qt::StringLiterals;

Measure* Measure::instance()
{
    static Measure* m = new Measure;
    return m;
}

Measure* Measure::create(QQmlEngine*, QJSEngine*)
{
    Measure* m = instance();
    QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
    return m;
}

QSizeF Measure::computeTextSize(const QString& text, const QFont& font, int maxLines, double maxWidth)
{
    // Counts real layouts only; a height served from the cache leaves it unchanged.
    ++m_layouts;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double limit = maxWidth < 0 ? std::numeric_limits<double>::max() / 4 : maxWidth;
    double width = 0, height = 0;
    int lines = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        // The line past the limit is created but not measured: with maxLines 2 and longer text,
        // the third ends the loop and two heights are summed.
        if (!line.isValid() || (maxLines > 0 && lines == maxLines))
            break;
        line.setLineWidth(limit);
        // The natural width is what the text occupies, not the limit given to the line.
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
        ++lines;
    }
    layout.endLayout();
    return {std::min(width, limit), height};
}

double Measure::lineHeight(std::optional<double>& cache, const QFont& font)
{
    if (!cache)
        cache = computeTextSize(u"X"_s, font).height();
    return *cache;
}

double Measure::bodyMediumHeight() { return lineHeight(m_bodyMedium, Theme::bodyMedium()); }
double Measure::bodySmallHeight() { return lineHeight(m_bodySmall, Theme::bodySmall()); }
double Measure::labelSmallHeight() { return lineHeight(m_labelSmall, Theme::labelSmall()); }

} // namespace orv
