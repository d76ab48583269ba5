#include "CarouselPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace orv {

using namespace Qt::StringLiterals;

CarouselPicture::CarouselPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CarouselPicture::setSource(CarouselPictureSource* source)
{
    if (source == m_source)
        return;
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (m_source) {
        connect(m_source, &CarouselPictureSource::changed, this, &CarouselPicture::redecode);
        // A page built anew tries a picture that failed once more.
        if (m_source->status() == CarouselPictureSource::Failed)
            m_source->load();
    }
    emit sourceChanged();
    redecode();
}

void CarouselPicture::setFit(const QString& fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    emit fitChanged();
    redecode();
}

void CarouselPicture::setRadius(double radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

CarouselFit CarouselPicture::fitMode() const
{
    if (m_fit == u"fitWidth")
        return CarouselFit::fitWidth;
    if (m_fit == u"fitHeight")
        return CarouselFit::fitHeight;
    if (m_fit == u"contain")
        return CarouselFit::contain;
    return CarouselFit::cover;
}

QRectF CarouselPicture::drawnRect() const
{
    if (!m_source || m_source->status() != CarouselPictureSource::Ready)
        return {};
    const QSizeF drawn = CarouselRules::drawnSize(m_source->size(), fitMode(), size());
    return {(width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()};
}

void CarouselPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        redecode();
}

void CarouselPicture::redecode()
{
    const QRectF rect = drawnRect();
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize target(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr)));
    if (rect.isEmpty()) {
        m_decodedFor = {};
        if (!m_image.isNull()) {
            m_image = {};
            emit decodedChanged();
        }
    } else if (target != m_decodedFor) {
        m_decodedFor = target;
        m_image = m_source->decode(target);
        emit decodedChanged();
    }
    update();
}

void CarouselPicture::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Medium quality: smooth scaling of the decoded pixels.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    painter->setClipPath(clip);
    painter->drawImage(drawnRect(), m_image);
}

} // namespace orv
