#pragma once

// A masonry grid of equal columns: each child spans whole columns (attached GridItem counts) and
// sits at the lowest free spot of the columns it covers. The columns are counted from the right
// while the application is laid out right to left.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orv {

class Grid;

// The spans of one child of a Grid, attached to the child: GridItem.crossAxisCellCount: 2.
class GridItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("GridItem is set as attached properties of a Grid's children")
    QML_ATTACHED(orv::GridItem)
    // Columns the child spans; below 1 counts as 1, above the grid's count as the full width.
    Q_PROPERTY(int crossAxisCellCount READ crossAxisCellCount WRITE setCrossAxisCellCount NOTIFY
            crossAxisCellCountChanged FINAL)
    // Height in cell pitches; 0 (the default) leaves the child's own height.
    Q_PROPERTY(int mainAxisCellCount READ mainAxisCellCount WRITE setMainAxisCellCount RESET
            resetMainAxisCellCount NOTIFY mainAxisCellCountChanged FINAL)

public:
    explicit GridItem(QObject* parent = nullptr) : QObject(parent) {}
    static GridItem* qmlAttachedProperties(QObject* object) { return new GridItem(object); }

    int crossAxisCellCount() const { return m_crossAxisCellCount; }
    void setCrossAxisCellCount(int count);
    int mainAxisCellCount() const { return m_mainAxisCellCount; }
    void setMainAxisCellCount(int count);
    void resetMainAxisCellCount() { setMainAxisCellCount(0); }

    // Text form of the layout record.
    Q_INVOKABLE QString toString() const;

signals:
    void crossAxisCellCountChanged();
    void mainAxisCellCountChanged();

private:
    int m_crossAxisCellCount = 1;
    int m_mainAxisCellCount = 0;
};

class Grid : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int crossAxisCount READ crossAxisCount WRITE setCrossAxisCount NOTIFY crossAxisCountChanged FINAL)
    Q_PROPERTY(qreal mainAxisSpacing READ mainAxisSpacing WRITE setMainAxisSpacing NOTIFY mainAxisSpacingChanged FINAL)
    Q_PROPERTY(
        qreal crossAxisSpacing READ crossAxisSpacing WRITE setCrossAxisSpacing NOTIFY crossAxisSpacingChanged FINAL)
    // Whether the laid-out content did not fit the grid's height; the grid then clips it.
    Q_PROPERTY(bool overflow READ overflow NOTIFY overflowChanged FINAL)

public:
    explicit Grid(QQuickItem* parent = nullptr);

    int crossAxisCount() const { return m_crossAxisCount; }
    void setCrossAxisCount(int count);
    qreal mainAxisSpacing() const { return m_mainAxisSpacing; }
    void setMainAxisSpacing(qreal spacing);
    qreal crossAxisSpacing() const { return m_crossAxisSpacing; }
    void setCrossAxisSpacing(qreal spacing);
    bool overflow() const { return m_overflow; }

    // The children that take part in the layout, in layout order.
    QList<QQuickItem*> layoutChildren() const;

    // Lays the children out now instead of before the next frame.
    Q_INVOKABLE void forceLayout();

signals:
    void crossAxisCountChanged();
    void mainAxisSpacingChanged();
    void crossAxisSpacingChanged();
    void overflowChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;

private:
    void watch(QQuickItem* child);
    void scheduleLayout();
    void layoutNow();

    int m_crossAxisCount = 1;
    qreal m_mainAxisSpacing = 0;
    qreal m_crossAxisSpacing = 0;
    bool m_overflow = false;
    bool m_inLayout = false;
};

} // namespace orv
