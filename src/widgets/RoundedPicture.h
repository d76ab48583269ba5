#pragma once

// A picture from an address, painted into a rounded outline (top corners, bottom corners or
// both) on an optional backdrop colour. The outline is cut as it is painted, so every renderer
// honours it, the software one too. Pictures come through the QML engine's network access (or
// from a local file or resource); the bytes are bounded and decoded on a worker thread, and the
// result is taken only by the request that asked for it.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

namespace orv {

class RoundedPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(bool roundTop READ roundTop WRITE setRoundTop NOTIFY shapeChanged)
    Q_PROPERTY(bool roundBottom READ roundBottom WRITE setRoundBottom NOTIFY shapeChanged)
    // Image.Stretch, Image.PreserveAspectFit or Image.PreserveAspectCrop (the default).
    Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode NOTIFY shapeChanged)
    Q_PROPERTY(QColor backdrop READ backdrop WRITE setBackdrop NOTIFY shapeChanged)
    // As Image's: Null, Ready, Loading, Error.
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY statusChanged)

public:
    enum Status { Null, Ready, Loading, Error };
    Q_ENUM(Status)
    enum Fill { Stretch = 0, PreserveAspectFit = 1, PreserveAspectCrop = 2 };

    // What a picture may weigh before it is refused, in bytes and in pixels.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 40'000'000;

    explicit RoundedPicture(QQuickItem* parent = nullptr);
    ~RoundedPicture() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    bool roundTop() const { return m_roundTop; }
    void setRoundTop(bool round);
    bool roundBottom() const { return m_roundBottom; }
    void setRoundBottom(bool round);
    int fillMode() const { return m_fill; }
    void setFillMode(int mode);
    QColor backdrop() const { return m_backdrop; }
    void setBackdrop(const QColor& colour);
    Status status() const { return m_status; }
    QSize pictureSize() const { return m_image.size(); }

    // The picture in those bytes, or a null image when they hold none or one too large.
    static QImage decode(const QByteArray& bytes);
    // The outline of a rect with the chosen corners rounded.
    static QPainterPath outline(const QRectF& rect, double radius, bool top, bool bottom);
    // Where a picture of that size lands in `box` with the fill mode.
    static QRectF placed(QSizeF picture, const QRectF& box, int fill);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void shapeChanged();
    void statusChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void decodeLater(QByteArray bytes);
    void readLocalLater(const QString& path);
    void finish(quint64 request, QImage image);
    void setStatus(Status status);
    void cancel();

    QUrl m_source;
    double m_radius = 0;
    bool m_roundTop = true;
    bool m_roundBottom = true;
    int m_fill = PreserveAspectCrop;
    QColor m_backdrop = Qt::transparent;
    Status m_status = Null;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    // Counts requests; a worker's result for an older one is dropped.
    quint64 m_request = 0;
};

} // namespace orv
