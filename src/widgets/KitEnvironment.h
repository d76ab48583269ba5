#pragma once

// What the kit reads from the application state: the recorded content width and its layout
// class. The global state sets the width; routes, sheets and list items choose their form from
// it, never from the size of the item they sit in.

#include "model/Enums.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

// Pop-up placement: right edge at the anchor, top at the anchor, kept 16 inside the right and
// bottom edges and never past the left or top edge. A pop-up larger than the area starts at 0.
QPointF popupPosition(QPointF anchor, QSizeF area, QSizeF popup);

class KitEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewWidthChanged)
    Q_PROPERTY(int viewMode READ viewModeIndex NOTIFY viewWidthChanged)
    Q_PROPERTY(bool mobile READ mobile NOTIFY viewWidthChanged)

public:
    enum Mode { Mobile = 0, Laptop = 1, Desktop = 2 };
    Q_ENUM(Mode)

    static KitEnvironment* instance();
    static KitEnvironment* create(QQmlEngine*, QJSEngine*);

    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);
    ViewMode viewMode() const;
    int viewModeIndex() const { return int(viewMode()); }
    bool mobile() const { return viewMode() == ViewMode::mobile; }

    Q_INVOKABLE static QPointF popupPosition(QPointF anchor, QSizeF area, QSizeF popup)
    {
        return orv::popupPosition(anchor, area, popup);
    }

    // The value at x of the cubic easing curve (x1, y1, x2, y2) from (0, 0) to (1, 1).
    Q_INVOKABLE static double cubic(double x1, double y1, double x2, double y2, double x);

signals:
    void viewWidthChanged();

private:
    KitEnvironment() = default;
    double m_viewWidth = 1200;
};

} // namespace orv
