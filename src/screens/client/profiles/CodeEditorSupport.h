#pragma once

// What the text editor page adds to a TextEdit: YAML colouring on its document, whether the
// text differs from the text it opened with (without comparing the whole text on each
// keystroke when the length alone tells), and a gutter that paints the numbers and fold marks
// of the visible lines only.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QQuickTextDocument>
#include <QColor>
#include <QFont>
#include <QtQml/qqmlregistration.h>

namespace orv {

class YamlHighlighter;

class CodeEditorSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(bool changed READ changed NOTIFY changedChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY lineCountChanged)

public:
    explicit CodeEditorSupport(QObject* parent = nullptr);
    ~CodeEditorSupport() override;

    QQuickTextDocument* textDocument() const { return m_textDocument; }
    void setTextDocument(QQuickTextDocument* document);
    QTextDocument* document() const;
    bool changed() const { return m_changed; }
    int lineCount() const { return m_lineCount; }

    // Puts the starting text into the document (coloured as it goes in) and makes it the text
    // that "changed" compares against; the undo history starts here.
    Q_INVOKABLE void load(const QString& text);
    Q_INVOKABLE QString text() const;
    // Whether the selection covers the whole text.
    Q_INVOKABLE bool coversAll(int selectionStart, int selectionEnd) const;

signals:
    void textDocumentChanged();
    void changedChanged();
    void lineCountChanged();
    void contentsChanged();

private:
    void recheck();

    QPointer<QQuickTextDocument> m_textDocument;
    YamlHighlighter* m_highlighter = nullptr;
    QString m_original;
    bool m_changed = false;
    int m_lineCount = 0;
};

class LineNumberGutter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orv::CodeEditorSupport* support READ support WRITE setSupport NOTIFY supportChanged)
    Q_PROPERTY(double contentY READ contentY WRITE setContentY NOTIFY contentYChanged)
    Q_PROPERTY(double textTop READ textTop WRITE setTextTop NOTIFY textTopChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int paintedLines READ paintedLines NOTIFY painted)

public:
    static constexpr double kFoldWidth = 20;

    explicit LineNumberGutter(QQuickItem* parent = nullptr);

    CodeEditorSupport* support() const { return m_support; }
    void setSupport(CodeEditorSupport* support);
    double contentY() const { return m_contentY; }
    void setContentY(double y);
    double textTop() const { return m_textTop; }
    void setTextTop(double y);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // How many lines the last paint drew (the visible ones only).
    int paintedLines() const { return m_paintedLines; }

    void paint(QPainter* painter) override;

signals:
    void supportChanged();
    void contentYChanged();
    void textTopChanged();
    void fontChanged();
    void colorChanged();
    void painted();

private:
    void updateWidth();

    QPointer<CodeEditorSupport> m_support;
    double m_contentY = 0;
    double m_textTop = 0;
    QFont m_font;
    QColor m_color;
    int m_paintedLines = 0;
};

} // namespace orv
