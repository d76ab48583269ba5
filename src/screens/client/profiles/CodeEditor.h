#pragma once

// The profile editor's text area: a plain-text document laid out line by line (a line is laid
// out when it is shown or edited, never the whole text at once), coloured as YAML, painted for
// the visible lines only. It is the viewport of a Flickable: `viewX`/`viewY` say which part of
// the content (`contentWidth` × `contentHeight`) it shows. Caret, selection by mouse and keys,
// typing and input methods, the clipboard and undo/redo work on the document itself.

#include <QColor>
#include <QFont>
#include "screens/client/profiles/CodeEditorSupport.h"

#include <QTextCursor>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace orv {

class YamlHighlighter;

class CodeEditor : public orv::FramePaintedItem { // qualified for the QML type registrar
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor selectedTextColor READ selectedTextColor WRITE setSelectedTextColor NOTIFY colorsChanged)
    Q_PROPERTY(double topPadding READ topPadding WRITE setTopPadding NOTIFY paddingChanged)
    Q_PROPERTY(double leftPadding READ leftPadding WRITE setLeftPadding NOTIFY paddingChanged)
    Q_PROPERTY(double rightPadding READ rightPadding WRITE setRightPadding NOTIFY paddingChanged)
    Q_PROPERTY(double bottomPadding READ bottomPadding WRITE setBottomPadding NOTIFY paddingChanged)
    Q_PROPERTY(double viewX READ viewX WRITE setViewX NOTIFY viewChanged)
    Q_PROPERTY(double viewY READ viewY WRITE setViewY NOTIFY viewChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY contentSizeChanged)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY contentSizeChanged)
    Q_PROPERTY(double lineHeight READ lineHeight NOTIFY fontChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY lineCountChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY cursorChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY cursorChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY cursorChanged)
    Q_PROPERTY(QRectF cursorRectangle READ cursorRectangle NOTIFY cursorChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY undoStateChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY undoStateChanged)
    Q_PROPERTY(bool changed READ changed NOTIFY changedChanged)
    Q_PROPERTY(bool colouring READ colouring NOTIFY colouringChanged)
    Q_PROPERTY(int firstPaintedLine READ firstPaintedLine NOTIFY painted)
    Q_PROPERTY(int paintedLines READ paintedLines NOTIFY painted)

public:
    explicit CodeEditor(QQuickItem* parent = nullptr);
    ~CodeEditor() override;

    QTextDocument* document() const { return m_document; }
    YamlHighlighter* highlighter() const { return m_highlighter; }

    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor& color);
    QColor selectedTextColor() const { return m_selectedTextColor; }
    void setSelectedTextColor(const QColor& color);
    void setTopPadding(double padding) { setPadding(m_topPadding, padding); }
    void setLeftPadding(double padding) { setPadding(m_leftPadding, padding); }
    void setRightPadding(double padding) { setPadding(m_rightPadding, padding); }
    void setBottomPadding(double padding) { setPadding(m_bottomPadding, padding); }
    double topPadding() const { return m_topPadding; }
    double leftPadding() const { return m_leftPadding; }
    double rightPadding() const { return m_rightPadding; }
    double bottomPadding() const { return m_bottomPadding; }
    double viewX() const { return m_viewX; }
    void setViewX(double x);
    double viewY() const { return m_viewY; }
    void setViewY(double y);
    double contentWidth() const { return m_contentWidth; }
    double contentHeight() const { return m_contentHeight; }
    double lineHeight() const { return m_lineHeight; }
    int lineCount() const { return m_lineCount; }
    int cursorPosition() const { return m_cursor.position(); }
    void setCursorPosition(int position);
    int selectionStart() const { return m_cursor.selectionStart(); }
    int selectionEnd() const { return m_cursor.selectionEnd(); }
    bool allSelected() const;
    // The caret in content coordinates.
    QRectF cursorRectangle() const;
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    // Whether the text differs from the text it was loaded with.
    bool changed() const { return m_changed; }
    // Whether lines of the loaded text are still waiting for their colours.
    bool colouring() const { return m_colouring; }
    int firstPaintedLine() const { return m_firstPainted; }
    int paintedLines() const { return m_paintedLines; }

    // Puts the starting text in (the undo history starts after it) and makes it the text that
    // `changed` compares against.
    Q_INVOKABLE void load(const QString& text);
    // The text as the file has it: the loaded text exactly where it was not edited (its line
    // breaks, no-break spaces and line separators included), what was typed where it was; a
    // line break typed takes the form of the loaded text's first one.
    Q_INVOKABLE QString text() const;
    // The document position at a point in content coordinates.
    Q_INVOKABLE int positionAt(double x, double y) const;
    Q_INVOKABLE void select(int start, int end);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void cut();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void fontChanged();
    void colorsChanged();
    void paddingChanged();
    void viewChanged();
    void contentSizeChanged();
    void lineCountChanged();
    void cursorChanged();
    void undoStateChanged();
    void changedChanged();
    void colouringChanged();
    // The text changed (the gutter repaints).
    void contentsChanged();
    void painted();

protected:
    bool event(QEvent* event) override;
    void updatePolish() override;
    void drawFrame(QPainter* painter) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setPadding(double& field, double value);
    // The document's own text: its lines joined by '\n', every character as it stands.
    QString documentText() const;
    // Text for the document, and from it: line separators stand in for by a character of the
    // document's own (a separator would break a line inside a line).
    QString toDocument(QString text) const;
    QString fromDocument(QString text) const;
    void contentsChange(int from, int removed, int added);
    void updateContentSize();
    void recheckChanged();
    // Colours the next lines of the loaded text: at least up to line `upTo`, then for a few
    // milliseconds; the rest follows on a later turn of the event loop.
    void colourSome(int upTo);
    // After the caret or the selection moved: notify, show the caret, repaint.
    void cursorMoved();
    void insert(const QString& text);
    // Drops text an input method is still composing (the caret moves elsewhere).
    void clearPreedit();
    void moveByPage(int direction, QTextCursor::MoveMode mode);
    bool handleMove(QKeyEvent* event);
    // The visible lines as [first, last] (last < first when there are none).
    std::pair<int, int> visibleLines() const;
    void layOutVisible() const;
    QPointF toContent(QPointF local) const { return local + QPointF(m_viewX, m_viewY); }

    QTextDocument* m_document;
    YamlHighlighter* m_highlighter;
    QTextCursor m_cursor;
    QString m_original;
    QString m_normal;          // the loaded text as the document holds it
    QList<qsizetype> m_crlf;   // where in m_normal a '\n' stands for "\r\n", in order
    QString m_newline = QStringLiteral("\n"); // the form of a typed line break
    QChar m_separator;         // what stands in the document for U+2028
    QFont m_font;
    QColor m_color{0x38, 0x3a, 0x42};
    QColor m_selectionColor{0xd0, 0xd0, 0xd0};
    QColor m_selectedTextColor{0x38, 0x3a, 0x42};
    double m_topPadding = 0, m_leftPadding = 0, m_rightPadding = 0, m_bottomPadding = 0;
    double m_viewX = 0, m_viewY = 0;
    double m_contentWidth = 0, m_contentHeight = 0;
    double m_lineHeight = 1;
    double m_loadedWidth = 0; // the longest line of the loaded text, before it is laid out
    int m_lineCount = 1;
    bool m_canUndo = false, m_canRedo = false, m_changed = false;
    bool m_selectingByMouse = false;
    bool m_caretShown = true;
    QString m_preedit;
    int m_preeditCursor = 0;
    QTimer m_blink;
    QTimer m_colourTimer;
    int m_colourNext = 0;
    bool m_colouring = false;
    bool m_colouringNow = false; // the document's signals are the highlighter's own
    int m_firstPainted = 0, m_paintedLines = 0;
};

} // namespace orv
