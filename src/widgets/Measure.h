#pragma once

// Text sizes before layout, for item heights computed up front and for telling whether a text
// fits. One-line heights of the common styles are measured once and cached.

#include <QFont>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <limits>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace orv {

class Measure : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double bodyMediumHeight READ bodyMediumHeight CONSTANT)
    Q_PROPERTY(double bodySmallHeight READ bodySmallHeight CONSTANT)
    Q_PROPERTY(double labelSmallHeight READ labelSmallHeight CONSTANT)

public:
    static Measure* instance();
    static Measure* create(QQmlEngine*, QJSEngine*);

    // maxLines 0 means no limit; maxWidth below 0 means unbounded.
    Q_INVOKABLE QSizeF computeTextSize(const QString& text, const QFont& font, int maxLines = 0, double maxWidth = -1);

    double bodyMediumHeight();
    double bodySmallHeight();
    double labelSmallHeight();

    int layoutCount() const { return m_layouts; }

private:
    Measure() = default;
    double lineHeight(std::optional<double>& cache, const QFont& font);
    std::optional<double> m_bodyMedium, m_bodySmall, m_labelSmall;
    int m_layouts = 0;
};

} // namespace orv
