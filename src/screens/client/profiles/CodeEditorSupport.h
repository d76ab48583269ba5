#pragma once

// What the editor's items share: a painted item whose picture is drawn on the item's own thread,
// and the editor's gutter (the numbers and fold marks of the visible lines only, beside a
// CodeEditor and scrolled with it).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orv {

class CodeEditor;

// Qt Quick calls a painted item's paint() on its render thread. Text drawn there takes font
// engines that the item's own thread shapes text with at the same time (a colouring pass, a
// layout), which is not safe and has corrupted the heap under load. So the picture is drawn on
// the item's thread when it is polished, just before the scene graph syncs, and paint() only
// copies that image, while the item's thread waits for the sync.
class FramePaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QQuickPaintedItem::QQuickPaintedItem;
    void paint(QPainter* painter) final;

protected:
    // A new picture at the next polish, and a frame to show it.
    void redraw();
    // The picture, drawn on the item's thread into an image the item's size.
    virtual void drawFrame(QPainter* painter) = 0;
    void updatePolish() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QImage m_frame;
};

class LineNumberGutter : public orv::FramePaintedItem { // qualified for the QML type registrar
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

signals:
    void editorChanged();
    void contentYChanged();
    void colorChanged();
    void painted();

protected:
    void drawFrame(QPainter* painter) override;

private:
    void updateWidth();

    QPointer<CodeEditor> m_editor;
    double m_contentY = 0;
    QColor m_color;
    int m_paintedLines = 0;
};

} // namespace orv
