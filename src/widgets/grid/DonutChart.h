#pragma once

// A ring of coloured segments proportional to their values, animated between value lists in
// logarithmic space.

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace orv {

// One segment. The stored value is the given value plus 1, so a zero still gets a visible share.
class DonutChartData {
public:
    DonutChartData(double value, QColor color) : m_value(value + 1.0), m_color(color) {}

    double value() const { return m_value; }
    QColor color() const { return m_color; }
    QString toString() const;

    // Numeric equality of the stored values: an undefined number is never equal.
    bool operator==(const DonutChartData& other) const { return m_value == other.m_value && m_color == other.m_color; }

private:
    double m_value;
    QColor m_color;
};

size_t qHash(const DonutChartData& data, size_t seed = 0);

// Draws one frame of the chart: the old list, the new list and the progress between them.
class DonutChartPainter {
public:
    DonutChartPainter(QList<DonutChartData> oldData, QList<DonutChartData> newData, double progress)
        : m_old(std::move(oldData)), m_new(std::move(newData)), m_progress(progress)
    {
    }

    QList<DonutChartData> interpolatedData() const;
    void paint(QPainter* painter, QSizeF size) const;

private:
    QList<DonutChartData> m_old;
    QList<DonutChartData> m_new;
    double m_progress;
};

class DonutChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The segments in drawing order: a list of {value: number, color: colour}. Every assignment
    // is a new list and animates from the previous one.
    Q_PROPERTY(QVariantList segments READ segments WRITE setSegments NOTIFY segmentsChanged FINAL)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged FINAL)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged FINAL)

public:
    explicit DonutChart(QQuickItem* parent = nullptr);

    QVariantList segments() const { return m_segments; }
    void setSegments(const QVariantList& segments);
    int duration() const { return m_duration; }
    void setDuration(int ms);
    qreal progress() const { return m_progress; }

    QList<DonutChartData> oldData() const { return m_oldData; }
    QList<DonutChartData> data() const { return m_data; }

    void paint(QPainter* painter) override;

signals:
    void segmentsChanged();
    void durationChanged();
    void progressChanged();

protected:
    void componentComplete() override;

private:
    QList<DonutChartData> parse(const QVariantList& segments);

    QVariantList m_segments;
    QList<DonutChartData> m_oldData;
    QList<DonutChartData> m_data;
    int m_duration = 300;
    qreal m_progress = 0;
    QVariantAnimation m_animation;
};

} // namespace orv
