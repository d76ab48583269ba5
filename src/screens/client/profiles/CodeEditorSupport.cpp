#include "screens/client/profiles/CodeEditorSupport.h"

#include "screens/client/profiles/YamlHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace orv {

CodeEditorSupport::CodeEditorSupport(QObject* parent) : QObject(parent), m_highlighter(new YamlHighlighter(this)) {}

CodeEditorSupport::~CodeEditorSupport() = default;

QTextDocument* CodeEditorSupport::document() const
{
    return m_textDocument ? m_textDocument->textDocument() : nullptr;
}

void CodeEditorSupport::setTextDocument(QQuickTextDocument* textDocument)
{
    if (m_textDocument == textDocument)
        return;
    if (QTextDocument* old = document())
        disconnect(old, nullptr, this, nullptr);
    m_textDocument = textDocument;
    QTextDocument* doc = document();
    m_highlighter->setDocument(doc);
    if (doc) {
        connect(doc, &QTextDocument::contentsChanged, this, &CodeEditorSupport::recheck);
        connect(doc, &QTextDocument::blockCountChanged, this, [this](int count) {
            if (m_lineCount != count) {
                m_lineCount = count;
                emit lineCountChanged();
            }
        });
        m_lineCount = doc->blockCount();
    }
    emit textDocumentChanged();
    emit lineCountChanged();
}

void CodeEditorSupport::load(const QString& text)
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    m_original = text;
    // Coloured block by block as the text goes in, so the whole text is laid out once.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    recheck();
}

QString CodeEditorSupport::text() const
{
    QTextDocument* doc = document();
    return doc ? doc->toPlainText() : QString();
}

bool CodeEditorSupport::coversAll(int selectionStart, int selectionEnd) const
{
    QTextDocument* doc = document();
    return doc && selectionStart <= 0 && selectionEnd >= doc->characterCount() - 1;
}

void CodeEditorSupport::recheck()
{
    QTextDocument* doc = document();
    bool now = false;
    if (doc && doc->availableUndoSteps() > 0) {
        // characterCount counts the final paragraph separator.
        now = doc->characterCount() - 1 != m_original.size() || doc->toPlainText() != m_original;
    }
    emit contentsChanged();
    if (now != m_changed) {
        m_changed = now;
        emit changedChanged();
    }
}

// ---- Gutter ---------------------------------------------------------------------------------

LineNumberGutter::LineNumberGutter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void LineNumberGutter::setSupport(CodeEditorSupport* support)
{
    if (m_support == support)
        return;
    if (m_support)
        disconnect(m_support, nullptr, this, nullptr);
    m_support = support;
    if (m_support) {
        connect(m_support, &CodeEditorSupport::contentsChanged, this, [this] { update(); });
        connect(m_support, &CodeEditorSupport::lineCountChanged, this, &LineNumberGutter::updateWidth);
    }
    updateWidth();
    emit supportChanged();
}

void LineNumberGutter::setContentY(double y)
{
    if (qFuzzyCompare(m_contentY, y))
        return;
    m_contentY = y;
    update();
    emit contentYChanged();
}

void LineNumberGutter::setTextTop(double y)
{
    if (qFuzzyCompare(m_textTop, y))
        return;
    m_textTop = y;
    update();
    emit textTopChanged();
}

void LineNumberGutter::setFont(const QFont& font)
{
    if (m_font == font)
        return;
    m_font = font;
    updateWidth();
    emit fontChanged();
}

void LineNumberGutter::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void LineNumberGutter::updateWidth()
{
    const int lines = m_support ? std::max(1, m_support->lineCount()) : 1;
    const int digits = std::max(2, int(QString::number(lines).size()));
    const QFontMetricsF metrics(m_font);
    setImplicitWidth(8 + digits * metrics.horizontalAdvance(QLatin1Char('9')) + kFoldWidth);
    update();
}

namespace {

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
    for (int seen = 0; next.isValid() && seen < 64; next = next.next(), ++seen) {
        const int indent = indentOf(next.text());
        if (indent >= 0)
            return indent > own;
    }
    return false;
}

} // namespace

void LineNumberGutter::paint(QPainter* painter)
{
    m_paintedLines = 0;
    QTextDocument* doc = m_support ? m_support->document() : nullptr;
    if (!doc) {
        emit painted();
        return;
    }
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // The first line that reaches into view, found by halving (blocks are laid out in order).
    const double top = m_contentY - m_textTop;
    int lo = 0, hi = doc->blockCount() - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (layout->blockBoundingRect(doc->findBlockByNumber(mid)).top() <= top)
            lo = mid;
        else
            hi = mid - 1;
    }
    painter->setFont(m_font);
    painter->setPen(m_color);
    const double numberRight = width() - kFoldWidth - 4;
    for (QTextBlock block = doc->findBlockByNumber(lo); block.isValid(); block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        const double y = rect.top() - top;
        if (y > height())
            break;
        const double lineHeight = block.layout() && block.layout()->lineCount() > 0
            ? block.layout()->lineAt(0).height() : rect.height();
        painter->drawText(QRectF(0, y, numberRight, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(block.blockNumber() + 1));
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
    emit painted();
}

} // namespace orv
