#pragma once

// A text drawn as a QR code (8-bit mode, error correction M, no quiet zone: the caller gives the
// white margin). A text the encoder refuses (empty, or too long for any version) leaves the item
// blank with `failed` set, so the caller can show its own replacement.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace orv {

// The modules of the code for a text, row by row (true is dark), or none when it cannot be encoded.
struct QrMatrix {
    int size = 0;
    std::vector<bool> modules;
    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};
std::optional<QrMatrix> encodeQr(const QString& text);

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY matrixChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY matrixChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY colorChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool failed() const { return !m_matrix.has_value(); }
    int moduleCount() const { return m_matrix ? m_matrix->size : 0; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor background() const { return m_background; }
    void setBackground(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void matrixChanged();
    void colorChanged();

private:
    QString m_text;
    std::optional<QrMatrix> m_matrix;
    QColor m_color = Qt::black;
    QColor m_background = Qt::white;
};

} // namespace orv
