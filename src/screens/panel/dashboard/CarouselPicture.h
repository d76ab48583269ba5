#pragma once

// One carousel page's picture on its backdrop: drawn centred with its fit, clipped to the page's
// rounded corners and to the card's rounded outline (painted, so every renderer honours it),
// decoded at the size it is drawn (again when the page's size or the fit changes).

#include "CarouselBannerModel.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orv {

class CarouselPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orv::CarouselPictureSource* source READ source WRITE setSource NOTIFY sourceChanged)
    // "cover", "fitWidth", "fitHeight" or "contain"; anything else is cover.
    Q_PROPERTY(QString fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The colour under the picture, inside the same clip.
    Q_PROPERTY(QColor backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    // The card the pages slide in: nothing is painted outside its rounded outline.
    Q_PROPERTY(QQuickItem* frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(double frameRadius READ frameRadius WRITE setFrameRadius NOTIFY frameChanged)
    // The picture's own pixels and the pixels it was decoded to, for tests.
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY decodedChanged)

public:
    explicit CarouselPicture(QQuickItem* parent = nullptr);

    CarouselPictureSource* source() const { return m_source; }
    void setSource(CarouselPictureSource* source);
    QString fit() const { return m_fit; }
    void setFit(const QString& fit);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    QColor backdrop() const { return m_backdrop; }
    void setBackdrop(const QColor& backdrop);
    QQuickItem* frame() const { return m_frame; }
    void setFrame(QQuickItem* frame);
    double frameRadius() const { return m_frameRadius; }
    void setFrameRadius(double radius);
    QSize decodedSize() const { return m_image.size(); }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void fitChanged();
    void radiusChanged();
    void backdropChanged();
    void frameChanged();
    void decodedChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    CarouselFit fitMode() const;
    QRectF drawnRect() const;
    void redecode();

    QPointer<CarouselPictureSource> m_source;
    QString m_fit = QStringLiteral("cover");
    double m_radius = 8;
    QColor m_backdrop = Qt::transparent;
    QPointer<QQuickItem> m_frame;
    double m_frameRadius = 0;
    QImage m_image;
    QSize m_decodedFor;
    // Counts decode requests; a worker's result for an older one is dropped.
    quint64 m_request = 0;
};

} // namespace orv
