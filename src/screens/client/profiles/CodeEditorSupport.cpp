/*
 * Paints items in two steps: a redraw request schedules a polish, which draws the whole item into
 * an image, and painting then only copies that image. The line number gutter builds on this. It
 * listens to its editor's signals, derives its width from the line count and font, and draws the
 * visible numbers with a chevron beside lines that open an indented block. Scroll position arrives
 * separately and must be in the editor's content coordinates for the rows to line up.
 */
#include "screens/client/profiles/CodeEditorSupport.h"

#include "screens/client/profiles/CodeEditor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace orv {

void FramePaintedItem::redraw()
{
    polish();
    update();
}

void FramePaintedItem::updatePolish()
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The image is sized in device pixels, so 100 × 50 at a ratio of 1.5 gives 150 × 75. An empty
    // item skips drawing and replaces the old frame with a null image.
    const QSize size = (QSizeF(width(), height()) * ratio).toSize();
    QImage frame;
    if (!size.isEmpty()) {
        frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        // The painter lives only in this block, so it has finished with the image before the image
        // is moved into m_frame.
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing, antialiasing());
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawFrame(&painter);
    }
    m_frame = std::move(frame);
    update();
}

void FramePaintedItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    redraw();
}

void FramePaintedItem::paint(QPainter* painter)
{
    painter->drawImage(QPointF(0, 0), m_frame);
}

LineNumberGutter::LineNumberGutter(QQuickItem* parent) : FramePaintedItem(parent)
{
    setAntialiasing(true);
}

void LineNumberGutter::setEditor(CodeEditor* editor)
{
    if (m_editor == editor)
        return;
    // Without this the previous editor would go on triggering redraws and width changes here.
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    if (m_editor) {
        connect(m_editor, &CodeEditor::contentsChanged, this, [this] { redraw(); });
        connect(m_editor, &CodeEditor::lineCountChanged, this, &LineNumberGutter::updateWidth);
        connect(m_editor, &CodeEditor::fontChanged, this, &LineNumberGutter::updateWidth);
        connect(m_editor, &CodeEditor::paddingChanged, this, [this] { redraw(); });
    }
    updateWidth();
    emit editorChanged();
}

void LineNumberGutter::setContentY(double y)
{
    // The comparison is relative, so zero equals only zero and even a tiny scroll away from the
    // top is taken.
    if (qFuzzyCompare(m_contentY, y))
        return;
    m_contentY = y;
    redraw();
    emit contentYChanged();
}

void LineNumberGutter::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    redraw();
    emit colorChanged();
}

void LineNumberGutter::updateWidth()
{
    const int lines = m_editor ? std::max(1, m_editor->lineCount()) : 1;
    const int digits = std::max(2, int(QString::number(lines).size()));
    const QFontMetricsF metrics(m_editor ? m_editor->font() : QFont());
    setImplicitWidth(8 + digits * metrics.horizontalAdvance(QLatin1Char('9')) + kFoldWidth);
    redraw();
}

namespace {

// Counts leading spaces, or gives -1 for an empty or all-space line. A tab counts as text.
int indentOf(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return i == text.size() ? -1 : i;
}

// Whether the line opens a block: the next line with text is indented deeper.
bool opensFold(const QTextBlock& block)
{
    const int own = indentOf(block.text());
    if (own < 0)
        return false;
    // Blank lines are looked past, a few dozen at most: the gutter paints visible lines only.
    QTextBlock next = block.next();
    // The first line with text decides: "a:", a blank line, then "  b: 1" compares 2 with 0 and
    // opens a fold. After 64 blank lines the answer is no.
    for (int seen = 0; next.isValid() && seen < 64; next = next.next(), ++seen) {
        const int indent = indentOf(next.text());
        if (indent >= 0)
            return indent > own;
    }
    return false;
}

} // namespace

void LineNumberGutter::drawFrame(QPainter* painter)
{
    m_paintedLines = 0;
    if (!m_editor) {
        QMetaObject::invokeMethod(this, &LineNumberGutter::painted, Qt::QueuedConnection);
        return;
    }
    // Lines are one editor line height apart from the editor's top padding.
    const QTextDocument* doc = m_editor->document();
    const double lineHeight = m_editor->lineHeight();
    // With scroll 50, padding 8 and line height 20, top is 42, the first line is 2 and its y is
    // -2, partly cut off. Near the start top is negative, hence the clamp.
    const double top = m_contentY - m_editor->topPadding();
    const int first = std::clamp(int(std::floor(top / lineHeight)), 0, doc->blockCount() - 1);
    painter->setFont(m_editor->font());
    painter->setPen(m_color);
    const double numberRight = width() - kFoldWidth - 4;
    int n = first;
    for (QTextBlock block = doc->findBlockByNumber(first); block.isValid(); block = block.next(), ++n) {
        const double y = n * lineHeight - top;
        if (y > height())
            break;
        painter->drawText(QRectF(0, y, numberRight, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(n + 1));
        if (opensFold(block)) {
            // A small downward chevron in the fold column.
            const double cx = width() - kFoldWidth / 2, cy = y + lineHeight / 2;
            QPainterPath chevron;
            chevron.moveTo(cx - 4, cy - 2);
            chevron.lineTo(cx, cy + 2);
            chevron.lineTo(cx + 4, cy - 2);
            painter->save();
            painter->setPen(QPen(m_color, 1.5));
            painter->drawPath(chevron);
            painter->restore();
        }
        ++m_paintedLines;
    }
    // Told after the polish that drew it.
    QMetaObject::invokeMethod(this, &LineNumberGutter::painted, Qt::QueuedConnection);
}

} // namespace orv
