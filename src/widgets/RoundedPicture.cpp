/*
 * Loads a picture from the network, a local file or a resource, decodes it on a worker and paints
 * it clipped to a rounded outline. A new source cancels the running request, clears the old
 * picture and starts over; network bytes are collected in the reply before they go to the worker,
 * while local files are read there too. Both paths end in one step that stores the image and sets
 * the status. A request counter ties them together: results carry the number they were asked under
 * and are dropped if it has moved on.
 */
#include "widgets/RoundedPicture.h"

#include "model/Worker.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>

namespace orv {

using namespace Qt::StringLiterals;

RoundedPicture::RoundedPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

RoundedPicture::~RoundedPicture()
{
    cancel();
}

void RoundedPicture::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    // During creation the load waits for completion, so initial property bindings cause one load,
    // not several.
    if (isComponentComplete())
        load();
}

void RoundedPicture::setRadius(double radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit shapeChanged();
    update();
}

void RoundedPicture::setRoundTop(bool round)
{
    if (round == m_roundTop)
        return;
    m_roundTop = round;
    emit shapeChanged();
    update();
}

void RoundedPicture::setRoundBottom(bool round)
{
    if (round == m_roundBottom)
        return;
    m_roundBottom = round;
    emit shapeChanged();
    update();
}

void RoundedPicture::setFillMode(int mode)
{
    if (mode == m_fill)
        return;
    m_fill = mode;
    emit shapeChanged();
    update();
}

void RoundedPicture::setBackdrop(const QColor& colour)
{
    if (colour == m_backdrop)
        return;
    m_backdrop = colour;
    emit shapeChanged();
    update();
}

void RoundedPicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void RoundedPicture::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void RoundedPicture::cancel()
{
    // Work already handed to the worker is not stopped; the new number makes its result stale.
    ++m_request;
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        // Aborting emits finished at once, so the member is cleared and the connections cut first.
        // The handler that would have deleted the reply no longer runs, so it is deleted here.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void RoundedPicture::load()
{
    cancel();
    m_image = {};
    update();
    if (m_source.isEmpty()) {
        setStatus(Null);
        return;
    }
    // The picture size is announced through the status signal. Passing through Loading makes a
    // later Ready a change, even when one picture replaces another.
    setStatus(Loading);
    const QString scheme = m_source.scheme();
    if (m_source.isLocalFile() || scheme == u"qrc" || scheme == u"") {
        // QFile opens resources under a colon prefix: "qrc:/img/a.png" becomes ":/img/a.png".
        readLocalLater(scheme == u"qrc" ? u":"_s + m_source.path() : m_source.toLocalFile());
        return;
    }
    QQmlEngine* engine = qmlEngine(this);
    // There is no engine when the item was not created by QML; a network source then ends in
    // Error.
    QNetworkAccessManager* network = engine ? engine->networkAccessManager() : nullptr;
    if (!network || (scheme != u"http" && scheme != u"https")) {
        setStatus(Error);
        return;
    }
    QNetworkRequest request(m_source);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network->get(request);
    m_reply = reply;
    const quint64 asked = m_request;
    // Held in the reply's buffer until it ends; one past the bound is refused at once.
    const auto tooLarge = [reply] {
        // Nothing is read before the end, so the available bytes are the total so far. A missing
        // length header counts as 0, leaving that running total to enforce the bound.
        return reply->bytesAvailable() > kMaxBytes || reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBytes;
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
        // Aborting leads to the finished handler below with an error set, which turns the status
        // to Error.
        if (tooLarge())
            reply->abort();
    });
    connect(reply, &QIODevice::readyRead, this, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, asked] {
        reply->deleteLater();
        // A reply from an older request must touch neither the current reply pointer nor the
        // status.
        if (asked != m_request)
            return;
        m_reply = nullptr;
        if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > kMaxBytes) {
            setStatus(Error);
            return;
        }
        decodeLater(reply->readAll());
    });
}

void RoundedPicture::decodeLater(QByteArray bytes)
{
    const quint64 asked = m_request;
    // The continuation runs on this item's thread, and not at all once the item is gone.
    onWorkerThen(
        this, [bytes = std::move(bytes)] { return decode(bytes); },
        [this, asked](QImage image) { finish(asked, std::move(image)); });
}

void RoundedPicture::readLocalLater(const QString& path)
{
    const quint64 asked = m_request;
    // The worker's function captures only the path, not the item, so it can run on after the item
    // is gone.
    onWorkerThen(
        this,
        [path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes)
                return QImage();
            // The read is bounded as well, in case the file grows after its size was checked.
            return decode(file.read(kMaxBytes));
        },
        [this, asked](QImage image) { finish(asked, std::move(image)); });
}

void RoundedPicture::finish(quint64 request, QImage image)
{
    if (request != m_request)
        return;
    m_image = std::move(image);
    // A null image stands for every failure: unreadable, too large or undecodable.
    setStatus(m_image.isNull() ? Error : Ready);
    update();
}

QImage RoundedPicture::decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header, before memory for the pixels is taken. A picture of 8000 x
    // 5000 is just allowed; a format that cannot tell its size is refused. The product is computed
    // in 64 bits so large sides cannot overflow it.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Premultiplied ARGB is a format QPainter draws quickly, and converting here keeps that cost
    // off the item's thread.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QPainterPath RoundedPicture::outline(const QRectF& rect, double radius, bool top, bool bottom)
{
    // Half the shorter side is the limit, so opposite corners cannot overlap: a 100 x 40 rect with
    // radius 30 gets 20.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const double t = top ? r : 0;
    const double b = bottom ? r : 0;
    QPainterPath path;
    path.moveTo(rect.left() + t, rect.top());
    path.lineTo(rect.right() - t, rect.top());
    // The path runs clockwise from the top left. Each arc begins where the previous line ended,
    // and a negative sweep turns clockwise; a square corner needs no arc as the lines meet there.
    if (t > 0)
        path.arcTo(QRectF(rect.right() - 2 * t, rect.top(), 2 * t, 2 * t), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - b);
    if (b > 0)
        path.arcTo(QRectF(rect.right() - 2 * b, rect.bottom() - 2 * b, 2 * b, 2 * b), 0, -90);
    path.lineTo(rect.left() + b, rect.bottom());
    if (b > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * b, 2 * b, 2 * b), 270, -90);
    path.lineTo(rect.left(), rect.top() + t);
    if (t > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * t, 2 * t), 180, -90);
    path.closeSubpath();
    return path;
}

QRectF RoundedPicture::placed(QSizeF picture, const QRectF& box, int fill)
{
    if (fill == Stretch || picture.isEmpty())
        return box;
    // A 200 x 100 picture in a 100 x 100 box becomes 100 x 50 at y 25 when fitted. Cropped, it
    // stays 200 x 100 at x -50, and the clip in paint cuts off the overhang.
    picture.scale(box.size(), fill == PreserveAspectFit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    return {box.center().x() - picture.width() / 2, box.center().y() - picture.height() / 2, picture.width(),
            picture.height()};
}

void RoundedPicture::paint(QPainter* painter)
{
    const QRectF box(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath shape = outline(box, m_radius, m_roundTop, m_roundBottom);
    // Painted before the image check, so the backdrop also shows while loading or after an error.
    if (m_backdrop.alpha() > 0)
        painter->fillPath(shape, m_backdrop);
    if (m_image.isNull())
        return;
    painter->setClipPath(shape);
    painter->drawImage(placed(m_image.size(), box, m_fill), m_image);
}

} // namespace orv
