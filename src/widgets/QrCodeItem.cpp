/*
 * Turns a text into a square grid of dark and light modules with libqrencode and paints that grid
 * centred in the item. Setting the text encodes it straight away and stores the grid, so painting
 * only reads the stored result. A missing grid is the one failure state: it sets the failed flag,
 * gives a module count of zero and makes paint leave the item untouched, background included.
 */
#include "widgets/QrCodeItem.h"

#include <QPainter>
#include <QQuickWindow>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orv {

std::optional<QrMatrix> encodeQr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // 8-bit data keeps the UTF-8 bytes as they are; version 0 lets the encoder pick the smallest.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    // The encoder returns null for data it cannot fit, and the deleter then has nothing to free.
    if (!code || code->width <= 0)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
    matrix.modules.resize(count);
    // Each byte carries several flags about its module; only the lowest bit says dark.
    for (std::size_t i = 0; i < count; ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString& text)
{
    // An unchanged text is skipped if it has a grid or is empty; one that failed to encode is
    // tried again.
    if (text == m_text && (m_matrix || text.isEmpty()))
        return;
    m_text = text;
    m_matrix = encodeQr(text);
    emit textChanged();
    emit matrixChanged();
    update();
}

void QrCodeItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void QrCodeItem::setBackground(const QColor& color)
{
    if (color == m_background)
        return;
    m_background = color;
    emit colorChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter)
{
    if (!m_matrix)
        return;
    const QRectF area = boundingRect();
    const double side = std::min(area.width(), area.height());
    const int n = m_matrix->size;
    // Whole device pixels per module keep the edges sharp for a scanner; what is left over is
    // shared out as an even margin.
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // With a side of 100, a ratio of 1.5 and 29 modules, 150 / 29 floors to 5 device pixels, or
    // 3.33 units.
    const double module = std::max(1.0, std::floor(side * dpr / n)) / dpr;
    const double drawn = module * n;
    const QPointF origin(area.x() + (area.width() - drawn) / 2, area.y() + (area.height() - drawn) / 2);
    painter->fillRect(area, m_background);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (m_matrix->dark(x, y))
                painter->drawRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module));
}

} // namespace orv
