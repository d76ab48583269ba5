#pragma once

// The editable dashboard grid's state: its items, edit mode, the drag with its debounced
// reorder steps and layout preview, the drop flight, removal and saving. The view (SuperGrid.qml)
// draws it; everything that decides something lives here.

#include "model/TimerSource.h"
#include "model/Timing.h"
#include "widgets/grid/GridContext.h"

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlParserStatus>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQuickItem;

namespace orv {

class Grid;

class SuperGridState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The current items in display order; each an object with crossAxisCellCount and
    // optionally mainAxisCellCount, plus whatever the owner keeps in it. Replaced whole.
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged FINAL)
    Q_PROPERTY(QVariantList addableItems READ addableItems NOTIFY addableItemsChanged FINAL)
    // function (items) → the items that may be added.
    Q_PROPERTY(QJSValue addableItemsBuilder READ addableItemsBuilder WRITE setAddableItemsBuilder NOTIFY
            addableItemsBuilderChanged FINAL)
    Q_PROPERTY(bool isEdit READ isEdit WRITE setIsEdit NOTIFY isEditChanged FINAL)
    // The laid-out item grid, measured at drag start and removal.
    Q_PROPERTY(orv::Grid* grid READ grid WRITE setGrid NOTIFY gridChanged FINAL)
    Q_PROPERTY(int draggingIndex READ draggingIndex NOTIFY draggingIndexChanged FINAL)
    Q_PROPERTY(int targetPosition READ targetPosition NOTIFY targetPositionChanged FINAL)
    Q_PROPERTY(QSizeF dragSize READ dragSize NOTIFY dragSizeChanged FINAL)
    Q_PROPERTY(QPointF targetOffset READ targetOffset NOTIFY targetPositionChanged FINAL)
    Q_PROPERTY(QList<int> orderedIndexes READ orderedIndexes NOTIFY orderedIndexesChanged FINAL)
    // Progress of the layout preview (0 … 1); displacements follow it.
    Q_PROPERTY(qreal transformProgress READ transformProgress NOTIFY transformProgressChanged FINAL)
    Q_PROPERTY(bool fakeDragVisible READ fakeDragVisible NOTIFY fakeDragVisibleChanged FINAL)
    // Where the flying copy of a dropped item is, relative to the grid.
    Q_PROPERTY(QPointF flightOffset READ flightOffset NOTIFY flightOffsetChanged FINAL)
    Q_PROPERTY(int length READ length NOTIFY itemsChanged FINAL)

public:
    // Made by QML: the timer source is its engine's GridContext's, read in classBegin().
    explicit SuperGridState(QObject* parent = nullptr);
    ~SuperGridState() override;
    void classBegin() override;
    void componentComplete() override {}

    QVariantList items() const { return m_items; }
    void setItems(const QVariantList& items);
    QVariantList addableItems() const { return m_addableItems; }
    QJSValue addableItemsBuilder() const { return m_addableItemsBuilder; }
    void setAddableItemsBuilder(const QJSValue& builder);
    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool edit);
    Grid* grid() const { return m_grid; }
    void setGrid(Grid* grid);
    int draggingIndex() const { return m_draggingIndex; }
    int targetPosition() const { return m_targetPosition; }
    QSizeF dragSize() const { return m_dragSize; }
    QPointF targetOffset() const { return m_targetOffset; }
    QList<int> orderedIndexes() const { return m_orderedIndexes; }
    qreal transformProgress() const { return m_transformProgress; }
    bool fakeDragVisible() const { return m_fakeDragVisible; }
    QPointF flightOffset() const { return m_flightOffset; }
    int length() const { return int(m_items.size()); }

    // The displacement of an item at a preview progress (pass transformProgress, so that a
    // binding follows it).
    Q_INVOKABLE QPointF displacement(int index, qreal progress) const;

    // Drag, wired to each item's pointer handling. Positions are relative to the grid.
    Q_INVOKABLE void dragStarted(int index);
    // The pointer carrying the dragged item entered item `index`: schedules the reorder step.
    Q_INVOKABLE void willAccept(int index);
    // The item (by index) displayed under a point of the grid, displacement included; −1 for none.
    Q_INVOKABLE int itemAt(QPointF gridPoint) const;
    Q_INVOKABLE void dragUpdated(qreal dy);
    // Release with the top-left corner of the drag feedback, relative to the grid.
    Q_INVOKABLE void dragEnded(QPointF feedbackTopLeft);
    // Called by an item's delete badge once its shrink animation is done.
    Q_INVOKABLE void deleteItem(int index);
    // The add sheet's pick: appended as the last item.
    Q_INVOKABLE void addItem(const QVariant& item);

    // The reorder step itself (what the debounce runs).
    void handleWill(int hovered);
    bool flying() const { return m_flight.state() == QAbstractAnimation::Running; }

signals:
    void itemsChanged();
    void addableItemsChanged();
    void addableItemsBuilderChanged();
    void isEditChanged();
    void gridChanged();
    void draggingIndexChanged();
    void targetPositionChanged();
    void dragSizeChanged();
    void orderedIndexesChanged();
    void transformProgressChanged();
    void fakeDragVisibleChanged();
    void flightOffsetChanged();
    // Edit mode ended: the items to persist.
    void save(const QVariantList& items);

private:
    void initState();
    void preTransformState();
    void transform(std::function<void()> done = {});
    void refreshAddable();
    void commitDrop();
    void scheduleSave();
    void setDraggingIndex(int index);
    void setTargetPosition(int position);
    void setFakeDragVisible(bool visible);
    void autoScroll();
    QQuickItem* scrollAncestor() const;

    QVariantList m_items;
    QVariantList m_addableItems;
    QJSValue m_addableItemsBuilder;
    bool m_isEdit = false;
    QPointer<Grid> m_grid;

    QList<int> m_orderedIndexes;
    QSizeF m_gridSize;
    int m_targetPosition = -1;
    QPointF m_targetOffset;
    QList<QSizeF> m_itemSizes;
    QList<QPointF> m_itemOffsets;
    QPointF m_gridOrigin;
    QRectF m_dragRect;
    int m_draggingIndex = -1;
    QSizeF m_dragSize;
    int m_hovered = -1;

    // Preview: each item glides from where it is to its target.
    QHash<int, QPointF> m_fromOffsets;
    QHash<int, QPointF> m_toOffsets;
    qreal m_transformProgress = 0;
    QVariantAnimation m_transformAnimation;
    std::function<void()> m_afterTransform;

    // Drop flight along the spring.
    bool m_fakeDragVisible = false;
    QPointF m_flightFrom;
    QPointF m_flightTo;
    QPointF m_flightOffset;
    QVariantAnimation m_flight;
    bool m_saveAfterFlight = false;

    TimerSource* m_timers = nullptr;
    std::optional<Debouncer> m_debouncer;
    std::optional<TimerSource::Id> m_saveTimer;
    QTimer m_scrollTimer;
};

} // namespace orv
