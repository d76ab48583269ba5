pragma ComponentBehavior: Bound

import QtQuick
import Orvane.L10n
import Orvane.Widgets.Grid

// The dashboard's tile grid, edited in place: in edit mode the tiles wiggle, carry a delete
// badge and can be dragged to another place while the others make room; tiles are added from a
// sheet the owner's `openSheet` shows (the kit's: a side sheet, from the bottom at mobile width).
// Leaving edit mode hands the new list to `save`.
//
// Items are objects with `crossAxisCellCount`, optionally `mainAxisCellCount`, and whatever
// the owner keeps in them; `delegate` builds a tile's content and receives its item as
// `itemData`.
Item {
    id: root

    // The first items; read once, when the grid is created.
    property var initialItems: []
    property int crossAxisCount: 16
    property real mainAxisSpacing: 16
    property real crossAxisSpacing: 16
    // function (items) → the items that may be added.
    property var addableItemsBuilder: function (items) {
        return [];
    }
    property Component delegate

    // Colours of the current scheme.
    property color primary: "#6750a4"
    property color badgeIconColor: "#ffffff"
    property color secondaryContainer: "#e8def8"
    property color surfaceContainer: "#f3edf7"

    readonly property alias gridState: superState
    property alias isEdit: superState.isEdit
    readonly property alias addableItems: superState.addableItems
    readonly property int crossCount: root.crossAxisCount
    readonly property int length: superState.length
    // function (body: Component, title: string, width: real) → the sheet's handle (its `done`,
    // `close()`): shows the add sheet's body in a sheet of that title and width.
    property var openSheet: null
    // The add sheet open now, if any: one at a time, closed with the grid.
    property var _addSheet: null

    // Edit mode ended; the items to persist.
    signal save(var items)

    // Opens the add sheet, titled "Add", 360 wide; does nothing outside edit mode or while it is
    // open. It stays open after a pick.
    function showAddModal(): void {
        if (!superState.isEdit || !root.openSheet || (root._addSheet && !root._addSheet.done))
            return;
        root._addSheet = root.openSheet(addSheet, L10n.add, 360);
    }
    Component.onDestruction: {
        if (root._addSheet && !root._addSheet.done)
            root._addSheet.close();
    }

    implicitHeight: itemGrid.implicitHeight

    SuperGridState {
        id: superState
        grid: itemGrid
        onSave: items => root.save(items)
    }

    Component.onCompleted: {
        superState.addableItemsBuilder = root.addableItemsBuilder;
        superState.items = root.initialItems;
    }

    // One sweep of the wiggle takes 120 ms, back and forth 240 ms, ±0.012 rad.
    property real shakeValue
    SequentialAnimation on shakeValue {
        running: superState.isEdit
        loops: Animation.Infinite
        NumberAnimation {
            from: -0.012
            to: 0.012
            duration: 120
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
        }
        NumberAnimation {
            from: 0.012
            to: -0.012
            duration: 120
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
        }
    }

    // Not clipped: the delete badges stand 8 px beyond the top and right edges of their tiles and
    // must be drawn and tapped there too.
    Item {
        id: stack
        anchors.fill: parent

        Grid {
            id: itemGrid
            width: stack.width
            crossAxisCount: root.crossCount
            mainAxisSpacing: 16
            crossAxisSpacing: 16

            Repeater {
                model: superState.items

                delegate: Item {
                    id: cell

                    required property var modelData
                    required property int index
                    readonly property bool dragged: superState.draggingIndex === cell.index
                    readonly property real shakeFactor: 0.7 + 0.3 * Math.random()
                    property point pressPoint
                    property bool dragging: false

                    function endDrag(): void {
                        if (!cell.dragging)
                            return;
                        cell.dragging = false;
                        superState.dragEnded(root.mapToItem(itemGrid, feedback.x, feedback.y));
                    }

                    GridItem.crossAxisCellCount: cell.modelData.crossAxisCellCount ?? 1
                    GridItem.mainAxisCellCount: cell.modelData.mainAxisCellCount ?? 0
                    implicitHeight: content.implicitHeight

                    transform: Translate {
                        x: superState.displacement(cell.index, superState.transformProgress).x
                        y: superState.displacement(cell.index, superState.transformProgress).y
                    }

                    // Where the dragged tile will land: its card at 30 %, empty while its copy flies.
                    Rectangle {
                        anchors.fill: parent
                        visible: cell.dragged && !superState.fakeDragVisible
                        opacity: 0.3
                        radius: 12
                        color: root.secondaryContainer
                    }

                    DeletableContainer {
                        id: deletable
                        anchors.fill: parent
                        // The dragged tile keeps its pointer grab but shows nothing of its own.
                        opacity: cell.dragged ? 0 : 1
                        showBadge: superState.isEdit && !cell.dragged
                        badgeColor: root.primary
                        badgeIconColor: root.badgeIconColor
                        rotation: superState.isEdit && !cell.dragged ? root.shakeValue * cell.shakeFactor * 180 / Math.PI : 0
                        onDeleted: superState.deleteItem(cell.index)

                        ContentHost {
                            id: content
                            anchors.fill: parent
                            delegate: root.delegate
                            itemData: cell.modelData
                        }

                        // Drag source in edit mode: press and move, no long press.
                        MouseArea {
                            id: dragArea
                            anchors.fill: parent
                            enabled: superState.isEdit
                            preventStealing: true
                            Accessible.role: Accessible.Button
                            Accessible.name: cell.modelData.title ?? cell.modelData.name ?? ""
                            onPressed: mouse => {
                                cell.pressPoint = Qt.point(mouse.x, mouse.y);
                                cell.dragging = false;
                            }
                            onPositionChanged: mouse => {
                                if (!cell.dragging) {
                                    if (Math.abs(mouse.x - cell.pressPoint.x) < 4 && Math.abs(mouse.y - cell.pressPoint.y) < 4)
                                        return;
                                    cell.dragging = true;
                                    feedback.itemData = cell.modelData;
                                    feedback.grab = dragArea.mapToItem(cell, cell.pressPoint.x, cell.pressPoint.y);
                                    superState.dragStarted(cell.index);
                                    const topLeft = cell.mapToItem(root, 0, 0);
                                    feedback.x = topLeft.x;
                                    feedback.y = topLeft.y;
                                }
                                const inRoot = dragArea.mapToItem(root, mouse.x, mouse.y);
                                const previousY = feedback.y;
                                feedback.x = inRoot.x - feedback.grab.x;
                                feedback.y = inRoot.y - feedback.grab.y;
                                superState.dragUpdated(feedback.y - previousY);
                                const inGrid = dragArea.mapToItem(itemGrid, mouse.x, mouse.y);
                                superState.willAccept(superState.itemAt(inGrid));
                            }
                            onReleased: cell.endDrag()
                            onCanceled: cell.endDrag()
                        }
                    }
                }
            }
        }

        // A dropped tile still flying: the grid takes no input until it lands. The tiles are
        // covered, not disabled, so they keep their colours.
        InputGate {
            anchors.fill: itemGrid
            visible: superState.fakeDragVisible
        }

        // The dropped tile's copy on its way to its slot.
        Rectangle {
            visible: superState.fakeDragVisible && superState.draggingIndex >= 0
            x: superState.flightOffset.x
            y: superState.flightOffset.y
            width: superState.dragSize.width
            height: superState.dragSize.height
            radius: 12
            color: root.surfaceContainer

            ContentHost {
                anchors.fill: parent
                active: superState.fakeDragVisible && superState.draggingIndex >= 0
                delegate: root.delegate
                itemData: superState.draggingIndex >= 0 ? superState.items[superState.draggingIndex] : undefined
            }
            InputGate { anchors.fill: parent }
        }
    }

    // The tile under the pointer while dragging, above everything and not clipped.
    Rectangle {
        id: feedback
        property point grab
        property var itemData
        z: 1000
        visible: superState.draggingIndex >= 0 && !superState.fakeDragVisible
        width: superState.dragSize.width
        height: superState.dragSize.height
        radius: 12
        color: root.surfaceContainer

        ContentHost {
            anchors.fill: parent
            active: feedback.visible && feedback.itemData !== undefined
            delegate: root.delegate
            itemData: feedback.itemData
        }
        InputGate { anchors.fill: parent }
    }

    // Covers its area so no pointer input reaches what lies below.
    component InputGate: MouseArea {
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    // The add sheet's body: every addable tile with its add badge.
    Component {
        id: addSheet

        AddedWidgetsModal {
            items: superState.addableItems
            delegate: root.delegate
            badgeColor: root.primary
            badgeIconColor: root.badgeIconColor
            onAdd: item => superState.addItem(item)
        }
    }
}
