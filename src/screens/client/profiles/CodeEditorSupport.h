#pragma once

// The editor's gutter: the numbers and fold marks of the visible lines only, beside a
// CodeEditor and scrolled with it.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orv {

class CodeEditor;

class LineNumberGutter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orv::CodeEditor* editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(double contentY READ contentY WRITE setContentY NOTIFY contentYChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int paintedLines READ paintedLines NOTIFY painted)

public:
    static constexpr double kFoldWidth = 20;

    explicit LineNumberGutter(QQuickItem* parent = nullptr);

    CodeEditor* editor() const { return m_editor; }
    void setEditor(CodeEditor* editor);
    double contentY() const { return m_contentY; }
    void setContentY(double y);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // How many lines the last paint drew (the visible ones only).
    int paintedLines() const { return m_paintedLines; }

    void paint(QPainter* painter) override;

signals:
    void editorChanged();
    void contentYChanged();
    void colorChanged();
    void painted();

private:
    void updateWidth();

    QPointer<CodeEditor> m_editor;
    double m_contentY = 0;
    QColor m_color;
    int m_paintedLines = 0;
};

} // namespace orv
