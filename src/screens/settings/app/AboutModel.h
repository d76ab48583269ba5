#pragma once

// The About page: the installed version, the update check under the page's progress bar (a
// failed check is shown as the failure it is, never as "already the latest version"), and the
// project page of the deployment behind the external-link confirmation.

#include "screens/settings/app/SettingsPageModel.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QQuickPaintedItem>
#include <QSizeF>

namespace orv {

class AboutModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool hasProjectUrl READ hasProjectUrl CONSTANT)

public:
    explicit AboutModel(QObject* parent = nullptr);

    QString version() const;
    bool hasProjectUrl() const;

    // The "Check for updates" card, not awaited.
    Q_INVOKABLE void checkUpdate();
    QCoro::Task<> handleCheckUpdate();
    // The "Project" and "Core" cards.
    Q_INVOKABLE void openProject();
};

// The header card's pattern: a circle 150 across reaching out over the top-right corner, one 120
// across over the bottom-left corner, and lines one pixel wide, twenty apart, from the top-left
// corner (none on the far edges); all cut to the card's rounded outline as they are painted.
class GridPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit GridPainter(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double radius() const { return m_radius; }
    void setRadius(double radius);

    // Horizontal lines first, then vertical ones.
    static QList<QLineF> lines(const QSizeF& area);
    // The two circles of an area.
    static QList<QRectF> circles(const QSizeF& area);
    void paint(QPainter* painter) override;

signals:
    void colorChanged();
    void radiusChanged();

private:
    QColor m_color;
    double m_radius = 0;
};

} // namespace orv
