/*
 * Edits and paints plain text in a Qt Quick item, with a QTextDocument as the store and one
 * unwrapped line per block. load() puts in a normalised copy and remembers what it changed, so
 * that text() can return untouched parts as they came. Edits go through m_cursor and end in
 * cursorMoved(), while the document's signals keep line count, size, undo state and the changed
 * flag current. Lines are coloured in slices from a timer and laid out in updatePolish();
 * drawFrame() then paints the visible ones and skips those without a layout.
 */
#include "screens/client/profiles/CodeEditor.h"

#include "screens/client/profiles/YamlHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// Plain text as the clipboard and the caller see it: lines end in '\n'.
QString plainOf(QString text)
{
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// Counts characters, including those after the last break: "ab\ncdef" gives 4, an empty text 0.
int longestLine(const QString& text)
{
    qsizetype longest = 0, start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        longest = std::max(longest, (end < 0 ? text.size() : end) - start);
        if (end < 0)
            return int(longest);
        start = end + 1;
    }
}

bool isTyped(const QKeyEvent* event)
{
    const QString text = event->text();
    // Ctrl alone makes a shortcut; Ctrl with Alt (AltGr) still types.
    return !text.isEmpty() && text.at(0).isPrint()
        && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != Qt::ControlModifier;
}

// One line per block, laid out only when asked for (shown, measured or moved through): a change
// just forgets the lines of the blocks it touched, so a whole text goes in without being laid out.
class LineLayout final : public QAbstractTextDocumentLayout {
public:
    explicit LineLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}
    void draw(QPainter*, const PaintContext&) override {} // the editor paints its visible lines itself
    // Points are turned into positions by CodeEditor::positionAt(), not by the layout.
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    // The widest line laid out so far, and the lines.
    QSizeF documentSize() const override { return {m_width, qreal(document()->blockCount())}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {QPointF(), documentSize()}; }
    // Asking for the rectangle is also how the editor gets a block laid out, as layOutVisible(),
    // positionAt() and cursorRectangle() do. The rectangle is relative to the block, not to the
    // document.
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            const_cast<LineLayout*>(this)->layOut(block);
        return layout->boundingRect();
    }

protected:
    // Forgets the blocks from the one holding the start of the change to the one holding its end,
    // both included. If the end lies past the text, `last` is invalid and the loop runs to the end
    // of the document.
    void documentChanged(int from, int, int added) override
    {
        const QTextBlock last = document()->findBlock(from + added);
        for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
            block.clearLayout();
            if (block == last)
                break;
        }
    }

private:
    void layOut(const QTextBlock& block)
    {
        QTextLayout* layout = block.layout();
        layout->setTextOption(document()->defaultTextOption());
        layout->beginLayout();
        constexpr int noWrapWidth = INT_MAX / 256; // wide enough to never wrap, small enough for Qt's layout
        // Qt wants lines created until an invalid one comes back; at this width that is normally
        // after the first.
        for (qreal y = 0;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(qreal(noWrapWidth));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        // The width only grows, so deleting the widest line does not make the content narrower.
        // The signal reaches updateContentSize().
        if (layout->maximumWidth() > m_width) {
            m_width = layout->maximumWidth();
            emit documentSizeChanged(documentSize());
        }
    }

    qreal m_width = 0;
};

// One caret motion with its moving and its selecting shortcut; which of the two matched decides
// whether the anchor stays.
struct Step {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    QTextCursor::MoveOperation operation;
};

// Read by both handleMove() and isEditorKey(), so a new row is handled and kept from window
// shortcuts at once.
constexpr Step kSteps[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, QTextCursor::Right},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, QTextCursor::Left},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, QTextCursor::WordRight},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, QTextCursor::WordLeft},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, QTextCursor::Down},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, QTextCursor::Up},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, QTextCursor::Start},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, QTextCursor::End},
};

// The shortcuts outside kSteps that keyPressEvent() acts on. One missing here could be taken by a
// window shortcut before the editor sees it.
constexpr QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
    QKeySequence::SelectAll, QKeySequence::Delete, QKeySequence::Backspace, QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord, QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator,
    QKeySequence::MoveToNextPage, QKeySequence::MoveToPreviousPage, QKeySequence::SelectNextPage,
    QKeySequence::SelectPreviousPage,
};

bool isEditorKey(const QKeyEvent* event)
{
    // Backspace is asked for by its key because its text is a control character, which isTyped()
    // turns down.
    if (isTyped(event) || event->key() == Qt::Key_Backspace)
        return true;
    for (const QKeySequence::StandardKey key : kEditKeys)
        if (event->matches(key))
            return true;
    for (const Step& step : kSteps)
        if (event->matches(step.move) || event->matches(step.select))
            return true;
    return false;
}

} // namespace

CodeEditor::CodeEditor(QQuickItem* parent)
    : FramePaintedItem(parent), m_document(new QTextDocument(this)), m_highlighter(new YamlHighlighter(this)),
      m_cursor(m_document)
{
    setFlag(ItemAcceptsInputMethod);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setActiveFocusOnTab(true);
#if QT_CONFIG(cursor)
    setCursor(Qt::IBeamCursor);
#endif
    // One line per block, laid out when shown or edited: the whole text is never laid out.
    m_document->setDocumentLayout(new LineLayout(m_document));
    m_document->setDocumentMargin(0);
    // Undo stays off until load() has put in a text.
    m_document->setUndoRedoEnabled(false);
    m_highlighter->setDocument(m_document);
    connect(m_document, &QTextDocument::contentsChange, this, &CodeEditor::contentsChange);
    // The modified flag is up to date once the whole change is in.
    connect(m_document, &QTextDocument::contentsChanged, this, &CodeEditor::recheckChanged);
    // The count is kept in a field because the visible range, hit tests and content height all
    // work from it.
    connect(m_document, &QTextDocument::blockCountChanged, this, [this](int count) {
        m_lineCount = count;
        emit lineCountChanged();
        updateContentSize();
    });
    // Connected after setDocumentLayout(), since the signal must come from the layout now in use.
    connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &CodeEditor::updateContentSize);
    connect(m_document, &QTextDocument::undoAvailable, this, [this](bool available) {
        m_canUndo = available;
        emit undoStateChanged();
    });
    connect(m_document, &QTextDocument::redoAvailable, this, [this](bool available) {
        m_canRedo = available;
        emit undoStateChanged();
    });
    m_colourTimer.setSingleShot(true);
    // With no delay the next slice runs after the events already waiting.
    m_colourTimer.setInterval(0);
    connect(&m_colourTimer, &QTimer::timeout, this, [this] { colourSome(0); });
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers shown and hidden together, so 1000 ms means a switch every 500 ms.
    m_blink.setInterval(flash / 2);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        redraw();
    });
    // Sets the line height, which visibleLines() and positionAt() divide by, along with the wrap
    // mode and tab stops.
    setFont(m_font);
}

CodeEditor::~CodeEditor()
{
    // The document goes first, without telling this half-destroyed item about it.
    m_document->disconnect(this);
    m_document->documentLayout()->disconnect(this);
    // Both are children of this item; deleting them here takes them off its child list, so they
    // are not deleted twice. The highlighter goes while its document still exists.
    delete m_highlighter;
    delete m_document;
}

void CodeEditor::setFont(const QFont& font)
{
    m_font = font;
    m_document->setDefaultFont(font);
    const QFontMetricsF metrics(font);
    m_lineHeight = std::ceil(metrics.lineSpacing());
    QTextOption option = m_document->defaultTextOption();
    // layOut() hands this option to each block, so the wrap mode and tab stops take effect there.
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(4 * metrics.horizontalAdvance(u' '));
    m_document->setDefaultTextOption(option);
    updateContentSize();
    redraw();
    emit fontChanged();
}

void CodeEditor::setColor(const QColor& color)
{
    m_color = color;
    redraw();
    emit colorsChanged();
}

void CodeEditor::setSelectionColor(const QColor& color)
{
    m_selectionColor = color;
    redraw();
    emit colorsChanged();
}

void CodeEditor::setSelectedTextColor(const QColor& color)
{
    m_selectedTextColor = color;
    redraw();
    emit colorsChanged();
}

// Takes the padding to change by reference, so one body serves several of them.
void CodeEditor::setPadding(double& field, double value)
{
    if (field == value)
        return;
    field = value;
    updateContentSize();
    redraw();
    emit paddingChanged();
}

void CodeEditor::setViewX(double x)
{
    if (m_viewX == x)
        return;
    m_viewX = x;
    redraw();
    emit viewChanged();
}

void CodeEditor::setViewY(double y)
{
    if (m_viewY == y)
        return;
    m_viewY = y;
    redraw();
    emit viewChanged();
}

void CodeEditor::load(const QString& text)
{
    m_original = text;
    // A character of the private use area the text does not hold stands for a line separator.
    char16_t separator = 0xe000;
    while (separator < 0xf8ff && text.contains(QChar(separator)))
        ++separator;
    m_separator = QChar(separator);
    // Every line break becomes one '\n' (the document splits its lines on all of them); the
    // places of the two-character ones are kept, so the text reads back as it came.
    m_normal.clear();
    m_normal.reserve(text.size());
    m_crlf.clear();
    m_newline.clear();
    // "a\r\nb\rc" becomes "a\nb\nc", with 1 in m_crlf and "\r\n" as m_newline. The places in
    // m_crlf are counted in the normalised text and rise, which the binary search in text() needs.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator) {
            const bool pair = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
            // The first break decides how breaks in edited stretches are written back.
            if (m_newline.isEmpty())
                m_newline = pair ? u"\r\n"_s : (c == u'\r' ? u"\r"_s : u"\n"_s);
            if (pair) {
                m_crlf.append(m_normal.size());
                ++i;
            }
            m_normal.append(u'\n');
        } else if (c == QChar::LineSeparator) {
            // Left as it is, a line separator would start a second line inside its block, and
            // positions are worked out from one line per block.
            m_normal.append(m_separator);
        } else {
            m_normal.append(c);
        }
    }
    if (m_newline.isEmpty())
        m_newline = u"\n"_s;
    // An estimate from the longest line, so the content has a width to scroll before its lines are
    // laid out.
    m_loadedWidth = longestLine(m_normal) * QFontMetricsF(m_font).horizontalAdvance(u'0');
    {
        // Put in unheard: the colouring follows line by line from the top (the visible lines
        // first), so the page shows before a large text is coloured. No undo step either:
        // undoing never empties the editor.
        const QSignalBlocker quiet(m_document);
        // Switching undo off also drops the steps of the text loaded before.
        m_document->setUndoRedoEnabled(false);
        m_document->setPlainText(m_normal);
        m_document->setUndoRedoEnabled(true);
        m_document->setModified(false);
    }
    m_cursor = QTextCursor(m_document);
    // The document's signals were blocked, so what their handlers would have kept is set and
    // announced here.
    m_lineCount = m_document->blockCount();
    m_canUndo = m_canRedo = false;
    emit lineCountChanged();
    emit undoStateChanged();
    recheckChanged();
    updateContentSize();
    m_colourNext = 0;
    colourSome(visibleLines().second + 1);
    polish();
    emit contentsChanged();
    cursorMoved();
}

void CodeEditor::colourSome(int upTo)
{
    // A slice of lines in order (each carries its state to the next), a few milliseconds long
    // so that typing is never kept waiting, then the rest after the events waiting.
    QElapsedTimer slice;
    slice.start();
    // Colouring makes the document report changes; this flag lets contentsChange() and
    // recheckChanged() tell them from edits.
    m_colouringNow = true;
    QTextBlock block = m_document->findBlockByNumber(m_colourNext);
    // Lines before `upTo` are done however long they take. After them the clock is read at every
    // 64th line, and the slice ends there once 6 ms have passed.
    for (int n = 0; block.isValid() && (m_colourNext < upTo || (n % 64 != 0 || slice.elapsed() < 6)); ++n) {
        m_highlighter->rehighlightBlock(block);
        block = block.next();
        ++m_colourNext;
    }
    m_colouringNow = false;
    redraw();
    const bool more = block.isValid();
    if (more)
        m_colourTimer.start();
    // Announced when colouring begins or ends, not for each slice.
    if (more != m_colouring) {
        m_colouring = more;
        emit colouringChanged();
    }
}

QString CodeEditor::documentText() const
{
    QString text;
    text.reserve(m_document->characterCount());
    // Joined from the blocks because toPlainText() would turn no-break spaces into ordinary ones.
    // The first block gets no break in front, so the text has one break fewer than blocks.
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (block != m_document->begin())
            text.append(u'\n');
        text.append(block.text());
    }
    return text;
}

QString CodeEditor::toDocument(QString text) const
{
    // Typed and pasted text gets the same substitute as loaded text, which keeps a block to one
    // line.
    text.replace(QChar::LineSeparator, m_separator);
    return text;
}

QString CodeEditor::fromDocument(QString text) const
{
    text.replace(m_separator, QChar::LineSeparator);
    if (m_newline != u"\n"_s)
        text.replace(u'\n', m_newline);
    return text;
}

QString CodeEditor::text() const
{
    const QString now = documentText();
    // Unedited, or edited back, the text returns exactly as loaded.
    if (now == m_normal)
        return m_original;
    // The loaded text stands as it was before the first change and after the last one; what
    // lies between is the document's.
    const qsizetype shorter = std::min(now.size(), m_normal.size());
    qsizetype head = 0;
    while (head < shorter && now.at(head) == m_normal.at(head))
        ++head;
    qsizetype tail = 0;
    // The limit keeps the tail from overlapping the head: when "aa" becomes "aaa", the head is 2,
    // the tail 0 and the middle "a".
    while (tail < shorter - head && now.at(now.size() - 1 - tail) == m_normal.at(m_normal.size() - 1 - tail))
        ++tail;
    // A place in the document's form of the loaded text, in the loaded text.
    const auto original = [this](qsizetype at) {
        // Each pair before the place is one character longer in the loaded text.
        return at + (std::lower_bound(m_crlf.cbegin(), m_crlf.cend(), at) - m_crlf.cbegin());
    };
    // Take "a\r\nb\r\nc" with b changed to x. Head and tail are 2 each in the normalised form, and
    // m_crlf holds 1 and 3. Place 2 maps to 3 and place 3 to 4, so "a\r\n", "x" and "\r\nc" are
    // put together.
    return m_original.left(original(head)) + fromDocument(now.mid(head, now.size() - head - tail))
        + m_original.mid(original(m_normal.size() - tail));
}

void CodeEditor::contentsChange(int, int, int)
{
    if (m_colouringNow)
        return;
    redraw();
    emit contentsChanged();
}

void CodeEditor::recheckChanged()
{
    if (m_colouringNow)
        return; // colours only: the text is as it was
    // An unmodified document holds the loaded text; otherwise the length tells first, and only
    // a text of the same length is compared in full.
    const bool now = m_document->isModified()
        && (m_document->characterCount() - 1 != m_normal.size() || documentText() != m_normal);
    if (now != m_changed) {
        m_changed = now;
        emit changedChanged();
    }
}

void CodeEditor::updateContentSize()
{
    // The estimate from load() is the lower bound; a laid-out line that turns out wider takes
    // over.
    const double textWidth = std::max(m_loadedWidth, m_document->documentLayout()->documentSize().width());
    const double width = m_leftPadding + textWidth + 2 + m_rightPadding;
    // The height needs the line count alone, no layout: three lines of 17 with paddings of 8 make
    // 67.
    const double height = m_topPadding + m_lineCount * m_lineHeight + m_bottomPadding;
    if (width == m_contentWidth && height == m_contentHeight)
        return;
    m_contentWidth = width;
    m_contentHeight = height;
    emit contentSizeChanged();
}

std::pair<int, int> CodeEditor::visibleLines() const
{
    const int last = m_lineCount - 1;
    const int first = std::clamp(int(std::floor((m_viewY - m_topPadding) / m_lineHeight)), 0, last);
    return {first, std::clamp(int(std::floor((m_viewY + height() - m_topPadding) / m_lineHeight)), -1, last)};
}

void CodeEditor::layOutVisible() const
{
    const auto [first, last] = visibleLines();
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    QTextBlock block = m_document->findBlockByNumber(first);
    for (int n = first; n <= last && block.isValid(); ++n, block = block.next())
        if (block.layout()->lineCount() == 0)
            layout->blockBoundingRect(block); // lays the block out
}

void CodeEditor::updatePolish()
{
    // Lines scrolled to before the colouring reached them are coloured at once (the pass
    // corrects them when it gets there).
    const auto [first, last] = visibleLines();
    if (m_colouring && last >= m_colourNext) {
        m_colouringNow = true;
        // m_colourNext stays where it is, so the ordered pass still comes to these lines with the
        // state of the line before them.
        QTextBlock block = m_document->findBlockByNumber(std::max(first, m_colourNext));
        for (int n = block.blockNumber(); block.isValid() && n <= last; ++n, block = block.next())
            m_highlighter->rehighlightBlock(block);
        m_colouringNow = false;
    }
    // Done here because drawFrame() lays nothing out and skips blocks that have no line yet.
    layOutVisible();
    FramePaintedItem::updatePolish();
}

// Takes content coordinates, so the callers add the view offset first. Points above or below the
// text fall on the first or last line, and the block is laid out if need be, as a column can't be
// found without a line.
int CodeEditor::positionAt(double x, double y) const
{
    const int n = std::clamp(int(std::floor((y - m_topPadding) / m_lineHeight)), 0, m_lineCount - 1);
    const QTextBlock block = m_document->findBlockByNumber(n);
    if (block.layout()->lineCount() == 0)
        m_document->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineAt(0);
    return block.position() + (line.isValid() ? line.xToCursor(x - m_leftPadding) : 0);
}

QRectF CodeEditor::cursorRectangle() const
{
    const QTextBlock block = m_cursor.block();
    if (block.layout()->lineCount() == 0)
        m_document->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineAt(0);
    // Text being composed is part of the laid-out line but not of the document, so the caret's
    // place within it is added to the column.
    const int column = m_cursor.positionInBlock() + (m_preedit.isEmpty() ? 0 : m_preeditCursor);
    const double x = line.isValid() ? line.cursorToX(column) : 0;
    // In content coordinates; inputMethodQuery() takes the view offset off.
    return QRectF(m_leftPadding + x, m_topPadding + block.blockNumber() * m_lineHeight, 1, m_lineHeight);
}

bool CodeEditor::allSelected() const
{
    // The last caret position is one less than characterCount(), because of the closing separator.
    // An empty document has no selection and gives false.
    return m_cursor.hasSelection() && m_cursor.selectionStart() == 0
        && m_cursor.selectionEnd() == m_document->characterCount() - 1;
}

// The common end of caret, selection and text changes. It shows the caret and restarts the
// blinking, so the caret stays visible while keys are being pressed, and tells the input method
// while the editor has the focus.
void CodeEditor::cursorMoved()
{
    m_caretShown = true;
    // A flash time of 0 means a steady caret; a timer with that interval would fire without pause.
    if (hasActiveFocus() && m_blink.interval() > 0)
        m_blink.start();
    redraw();
    if (hasActiveFocus())
        updateInputMethod(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition | Qt::ImSurroundingText
                          | Qt::ImCurrentSelection);
    emit cursorChanged();
}

void CodeEditor::setCursorPosition(int position)
{
    // Clamped to the text; moving the anchor along drops the selection.
    m_cursor.setPosition(std::clamp(position, 0, m_document->characterCount() - 1));
    cursorMoved();
}

void CodeEditor::select(int start, int end)
{
    const int last = m_document->characterCount() - 1;
    // `start` becomes the anchor and `end` the caret, so a start after the end selects backwards.
    m_cursor.setPosition(std::clamp(start, 0, last));
    m_cursor.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    cursorMoved();
}

void CodeEditor::selectAll()
{
    m_cursor.select(QTextCursor::Document);
    cursorMoved();
}

void CodeEditor::copy()
{
    // plainOf() has to run first: it turns line separators into '\n', and would do so to those put
    // back here.
    if (m_cursor.hasSelection())
        QGuiApplication::clipboard()->setText(plainOf(m_cursor.selectedText()).replace(m_separator, QChar::LineSeparator));
}

void CodeEditor::cut()
{
    if (!m_cursor.hasSelection())
        return;
    copy();
    m_cursor.removeSelectedText();
    cursorMoved();
}

void CodeEditor::paste()
{
    QString text = QGuiApplication::clipboard()->text();
    // Pairs go first, or "\r\n" would become two breaks. An empty clipboard leaves the selection
    // alone.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    if (!text.isEmpty())
        insert(text);
}

void CodeEditor::undo()
{
    // Passing the cursor moves it to where the step was undone.
    m_document->undo(&m_cursor);
    cursorMoved();
}

void CodeEditor::redo()
{
    m_document->redo(&m_cursor);
    cursorMoved();
}

void CodeEditor::insert(const QString& text)
{
    // A selection is replaced by the new text.
    m_cursor.insertText(toDocument(text));
    cursorMoved();
}

void CodeEditor::moveByPage(int direction, QTextCursor::MoveMode mode)
{
    const QRectF caret = cursorRectangle();
    // One line less than fits, so a line of the old page stays in view: a height of 200 with lines
    // of 20 moves by 9. A very low editor still moves by 1.
    const int lines = std::max(1, int(height() / m_lineHeight) - 1);
    // Aiming at the middle of the target line keeps rounding from picking its neighbour, and
    // keeping the caret's x keeps the column roughly in place. Past either end positionAt()
    // clamps.
    m_cursor.setPosition(positionAt(caret.x(), caret.center().y() + direction * lines * m_lineHeight), mode);
    cursorMoved();
}

// Returns true for a matched key even if the caret could not move, as at the start of the text, so
// the key still counts as used.
bool CodeEditor::handleMove(QKeyEvent* event)
{
    for (const Step& step : kSteps) {
        const bool move = event->matches(step.move);
        if (!move && !event->matches(step.select))
            continue;
        if (move && m_cursor.hasSelection()
            && (step.operation == QTextCursor::Left || step.operation == QTextCursor::Right)) {
            // An arrow first collapses the selection to its side.
            m_cursor.setPosition(step.operation == QTextCursor::Left ? m_cursor.selectionStart()
                                                                    : m_cursor.selectionEnd());
        } else {
            m_cursor.movePosition(step.operation, move ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor);
        }
        cursorMoved();
        return true;
    }
    if (event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::SelectNextPage)) {
        moveByPage(1, event->matches(QKeySequence::SelectNextPage) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        return true;
    }
    if (event->matches(QKeySequence::MoveToPreviousPage) || event->matches(QKeySequence::SelectPreviousPage)) {
        moveByPage(-1, event->matches(QKeySequence::SelectPreviousPage) ? QTextCursor::KeepAnchor
                                                                        : QTextCursor::MoveAnchor);
        return true;
    }
    return false;
}

bool CodeEditor::event(QEvent* event)
{
    // Keys the editor uses are not taken by window shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride && isEditorKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent() then handles.
        event->accept();
        return true;
    }
    return FramePaintedItem::event(event);
}

void CodeEditor::keyPressEvent(QKeyEvent* event)
{
    // With a selection, deletes just that; without one, selects by the given motion first. At the
    // start of the text Backspace selects nothing and so removes nothing.
    const auto removeOr = [this](QTextCursor::MoveOperation operation) {
        if (!m_cursor.hasSelection())
            m_cursor.movePosition(operation, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
        cursorMoved();
    };
    // Shortcuts are tried before typed text, so a key that does both acts as the shortcut.
    if (event->matches(QKeySequence::Undo))
        undo();
    else if (event->matches(QKeySequence::Redo))
        redo();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::Cut))
        cut();
    else if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (handleMove(event))
        ;
    else if (event->matches(QKeySequence::DeleteStartOfWord))
        removeOr(QTextCursor::PreviousWord);
    else if (event->matches(QKeySequence::DeleteEndOfWord))
        removeOr(QTextCursor::NextWord);
    else if (event->matches(QKeySequence::Delete))
        removeOr(QTextCursor::NextCharacter);
    else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))
        removeOr(QTextCursor::PreviousCharacter);
    else if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator))
        insert(u"\n"_s);
    else if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier)
        insert(u"  "_s); // YAML indents with spaces; a tab character is not allowed
    else if (isTyped(event))
        insert(event->text());
    else {
        // An ignored key goes on to the parent items.
        event->ignore();
        return;
    }
    event->accept();
}

// Takes text still being composed out of the line. It has to run before m_cursor moves, because
// the block to clean is found through the cursor.
void CodeEditor::clearPreedit()
{
    if (m_preedit.isEmpty())
        return;
    QTextBlock block = m_cursor.block();
    block.layout()->setPreeditArea(-1, QString());
    m_preedit.clear();
    // The document's text did not change, so the block is marked by hand to have its line laid out
    // anew.
    m_document->markContentsDirty(block.position(), block.length());
    QGuiApplication::inputMethod()->reset();
}

void CodeEditor::inputMethodEvent(QInputMethodEvent* event)
{
    const QString preedit = event->preeditString();
    // The old composition goes first, so that the replacement and commit below work on the
    // document's own text; the new one is put in last, at the caret's new place.
    if (!m_preedit.isEmpty() || !preedit.isEmpty()) {
        QTextBlock block = m_cursor.block();
        block.layout()->setPreeditArea(-1, QString());
        m_preedit.clear();
        m_document->markContentsDirty(block.position(), block.length());
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            const int last = m_document->characterCount() - 1;
            // The replaced range is given relative to the caret: at 10, a start of -3 and a length
            // of 3 select 7 to 10, which the committed text then replaces.
            const int start = std::clamp(m_cursor.position() + event->replacementStart(), 0, last);
            m_cursor.setPosition(start);
            m_cursor.setPosition(std::clamp(start + event->replacementLength(), 0, last), QTextCursor::KeepAnchor);
        }
        m_cursor.insertText(toDocument(event->commitString()));
    }
    if (!preedit.isEmpty()) {
        // The caret sits at the end of the composed text unless the input method names a place.
        m_preeditCursor = int(preedit.size());
        for (const QInputMethodEvent::Attribute& attribute : event->attributes())
            if (attribute.type == QInputMethodEvent::Cursor)
                m_preeditCursor = attribute.start;
        QTextBlock block = m_cursor.block();
        // Composed text lives in the layout alone, so text() and undo don't see it until it is
        // committed.
        block.layout()->setPreeditArea(m_cursor.positionInBlock(), preedit);
        m_preedit = preedit;
        m_document->markContentsDirty(block.position(), block.length());
    }
    cursorMoved();
    event->accept();
}

QVariant CodeEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    case Qt::ImCursorRectangle:
        // The input method expects item coordinates, so the scroll offset is taken off.
        return cursorRectangle().translated(-m_viewX, -m_viewY);
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
        return m_cursor.positionInBlock();
    case Qt::ImAnchorPosition:
        // Positions are counted within the caret's block, matching the surrounding text given
        // below. An anchor in another block is clamped: for a block at 20 with length 6, an anchor
        // at 4 gives 0 and one at 40 gives 5.
        return std::clamp(m_cursor.anchor() - m_cursor.block().position(), 0, m_cursor.block().length() - 1);
    case Qt::ImSurroundingText:
        return m_cursor.block().text();
    case Qt::ImCurrentSelection:
        return plainOf(m_cursor.selectedText());
    default:
        return FramePaintedItem::inputMethodQuery(query);
    }
}

void CodeEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Taken and left alone: the page's handler opens the toolbar for the selection as it is.
        event->accept();
        return;
    }
    forceActiveFocus(Qt::MouseFocusReason);
    // Before the caret moves, while it still points to the block with the composed text.
    clearPreedit();
    const QPointF at = toContent(event->position());
    m_cursor.setPosition(positionAt(at.x(), at.y()), event->modifiers() & Qt::ShiftModifier
                                                         ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    // A mouse drag selects; a finger drag is left to the Flickable, which scrolls.
    m_selectingByMouse = event->device()->type() == QInputDevice::DeviceType::Mouse;
    // Keeps a Flickable around the editor from taking over the mouse drag.
    setKeepMouseGrab(m_selectingByMouse);
    cursorMoved();
    event->accept();
}

void CodeEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selectingByMouse) {
        event->ignore();
        return;
    }
    const QPointF at = toContent(event->position());
    // The anchor stays where the press put it; a drag beyond the text ends on the first or last
    // line.
    m_cursor.setPosition(positionAt(at.x(), at.y()), QTextCursor::KeepAnchor);
    cursorMoved();
}

void CodeEditor::mouseReleaseEvent(QMouseEvent* event)
{
    m_selectingByMouse = false;
    setKeepMouseGrab(false);
    event->accept();
}

void CodeEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_cursor.select(QTextCursor::WordUnderCursor);
    // Ends the drag begun by the press, so a small movement before the release does not replace
    // the word selection.
    m_selectingByMouse = false;
    cursorMoved();
    event->accept();
}

void CodeEditor::focusInEvent(QFocusEvent* event)
{
    FramePaintedItem::focusInEvent(event);
    // With the focus now here, this starts the blinking and informs the input method.
    cursorMoved();
}

void CodeEditor::focusOutEvent(QFocusEvent* event)
{
    FramePaintedItem::focusOutEvent(event);
    // The caret is not painted without the focus, so the timer has nothing to do.
    m_blink.stop();
    redraw();
}

void CodeEditor::drawFrame(QPainter* painter)
{
    // Only the visible lines, each at its place in the content (one line per block).
    const auto [first, last] = visibleLines();
    const int selectionStart = m_cursor.selectionStart(), selectionEnd = m_cursor.selectionEnd();
    const bool caret = hasActiveFocus() && m_caretShown;
    const QRectF clip(0, 0, width(), height());
    const double separatorWidth = QFontMetricsF(m_font).horizontalAdvance(u' ');
    painter->setPen(m_color);
    int painted = 0;
    QTextBlock block = m_document->findBlockByNumber(first);
    for (int n = first; n <= last && block.isValid(); ++n, block = block.next()) {
        QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            continue; // laid out at the next polish
        // The same place positionAt() assumes, shifted by the view; both must change together.
        const QPointF at(m_leftPadding - m_viewX, m_topPadding + n * m_lineHeight - m_viewY);
        QList<QTextLayout::FormatRange> selection;
        const int begin = block.position(), end = begin + block.length() - 1; // end: the line's break
        // For "abc" at 10 the range is 10 to 13. A selection from 11 to 20 gives start 1 and
        // length 2, and the break is marked as well because 20 lies past 13. A selection that
        // starts at the break gives an empty range but still marks the break.
        if (selectionEnd > selectionStart && selectionStart <= end && selectionEnd > begin) {
            QTextLayout::FormatRange range;
            range.start = std::max(selectionStart, begin) - begin;
            range.length = std::min(selectionEnd, end) - begin - range.start;
            range.format.setBackground(m_selectionColor);
            range.format.setForeground(m_selectedTextColor);
            selection.append(range);
            // A strip one space wide after the text shows the selected break, which also makes
            // selected empty lines visible.
            if (selectionEnd > end) // the line break is selected too
                painter->fillRect(QRectF(at.x() + layout->lineAt(0).naturalTextWidth(), at.y(), separatorWidth,
                                         m_lineHeight), m_selectionColor);
        }
        layout->draw(painter, at, selection, clip);
        // Drawn after the text and its selection, so the caret stays on top.
        if (caret && m_cursor.block() == block)
            layout->drawCursor(painter, at, m_cursor.positionInBlock() + (m_preedit.isEmpty() ? 0 : m_preeditCursor), 1);
        ++painted;
    }
    // Records what this frame painted: the first visible line and the number of lines that had a
    // layout.
    m_firstPainted = first;
    m_paintedLines = painted;
    // Told after the polish that drew it.
    QMetaObject::invokeMethod(this, &CodeEditor::painted, Qt::QueuedConnection);
}

} // namespace orv
