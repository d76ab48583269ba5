/*
 * Draws one carousel picture, centred and clipped to rounded corners, from an image decoded for
 * the device pixels it covers. A new source, fit or size, or a change in the source, leads to
 * redecode(), which hands the decoding to a worker; the result lands in m_image and paint() draws
 * it. Radius, backdrop and frame only ask for a repaint. drawnRect() serves both decoding and
 * painting, so the two agree on the place and size.
 */
#include "CarouselPicture.h"
#include "model/Worker.h"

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
    // The old source can live on and be shared with other pages; its later changes must not start
    // decodes here.
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    // Another picture is decoded afresh even at the same size.
    m_decodedFor = {};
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

void CarouselPicture::setBackdrop(const QColor& backdrop)
{
    if (backdrop == m_backdrop)
        return;
    m_backdrop = backdrop;
    emit backdropChanged();
    update();
}

void CarouselPicture::setFrame(QQuickItem* frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    emit frameChanged();
    update();
}

void CarouselPicture::setFrameRadius(double radius)
{
    if (qFuzzyCompare(radius, m_frameRadius))
        return;
    m_frameRadius = radius;
    emit frameChanged();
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
    // Any other text, an empty one included, counts as cover.
    return CarouselFit::cover;
}

QRectF CarouselPicture::drawnRect() const
{
    if (!m_source || m_source->status() != CarouselPictureSource::Ready)
        return {};
    const QSizeF drawn = CarouselRules::drawnSize(m_source->size(), fitMode(), size());
    // The offsets turn negative when the picture overflows: 368 × 245 in an item of 368 × 184
    // starts about 30 above the top edge, and the clip in paint() cuts the rest.
    return {(width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()};
}

void CarouselPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the pixels needed, so only a new size asks for a decode.
    if (newGeometry.size() != oldGeometry.size())
        redecode();
}

void CarouselPicture::redecode()
{
    const QRectF rect = drawnRect();
    // A rectangle of 276 × 184 at a ratio of 1.5 needs 414 × 276 pixels. Rounding up avoids
    // falling short by a fraction, and outside a window the ratio is 1.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize target(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr)));
    if (rect.isEmpty()) {
        // Nothing to draw: no source, one not ready, or no area. Raising m_request makes a decode
        // still under way drop its result, which would otherwise bring the old picture back.
        m_decodedFor = {};
        ++m_request;
        if (!m_image.isNull()) {
            m_image = {};
            emit decodedChanged();
        }
    } else if (target != m_decodedFor) {
        // Noted before the result is there, so further calls for the same size do not start the
        // same decode again.
        m_decodedFor = target;
        // Decoded on a worker thread from a copy of the bytes; meanwhile the picture decoded
        // before is drawn at the new size. Only the latest request is taken, and none once the
        // page is gone.
        const quint64 asked = ++m_request;
        // m_source is set on this branch, since drawnRect() is empty without one. The worker gets
        // its values by copy and does not touch this item.
        onWorkerThen(
            this,
            [bytes = m_source->bytes(), size = m_source->size(), target] {
                return CarouselPictureSource::decode(bytes, size, target);
            },
            [this, asked](QImage image) {
                if (asked != m_request)
                    return;
                m_image = std::move(image);
                emit decodedChanged();
                update();
            });
    }
    update();
}

void CarouselPicture::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // Medium quality: smooth scaling of the decoded pixels.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    if (m_frame) {
        QPainterPath card;
        // The frame's rectangle is mapped into this item's coordinates, so the picture stays
        // within both rounded shapes, wherever the item lies in the frame.
        card.addRoundedRect(mapRectFromItem(m_frame, QRectF(0, 0, m_frame->width(), m_frame->height())), m_frameRadius,
                            m_frameRadius);
        clip = clip.intersected(card);
    }
    painter->setClipPath(clip);
    // Painted under the picture, it shows in the margins that contain leaves and through
    // transparent pixels.
    if (m_backdrop.alpha() > 0)
        painter->fillRect(QRectF(0, 0, width(), height()), m_backdrop);
    if (!m_image.isNull())
        painter->drawImage(drawnRect(), m_image);
}

} // namespace orv
