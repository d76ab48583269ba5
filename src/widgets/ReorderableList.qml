pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// A list the user puts in order by the drag handle at the end of each row (or, on a focused
// handle, with the Up and Down keys). It works on its own copy of `items`, made when they are
// given; `order()` gives the items in the current order and `moved(from, to)` reports each move.
// Rows show `textOf(item)` as plain text; the row being dragged grows by 2 %.
ListView {
    id: root
    property var items: []
    property var textOf: function(item) { return String(item) }
    property int draggedIndex: -1
    signal moved(int from, int to)

    function order(): var {
        const out = []
        for (let i = 0; i < rows.count; ++i)
            out.push(root.items[rows.get(i).source])
        return out
    }
    function move(from: int, to: int): void {
        if (from === to || from < 0 || to < 0 || from >= rows.count || to >= rows.count)
            return
        rows.move(from, to, 1)
        root.moved(from, to)
    }
    function _rebuild(): void {
        rows.clear()
        const list = root.items || []
        for (let i = 0; i < list.length; ++i)
            rows.append({ source: i, label: String(root.textOf(list[i])) })
    }
    onItemsChanged: root._rebuild()
    Component.onCompleted: root._rebuild()

    implicitHeight: root.contentHeight
    spacing: 0
    clip: true
    model: ListModel { id: rows }
    moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 150 } }

    delegate: Item {
        id: row
        required property int index
        required property string label
        readonly property bool dragged: root.draggedIndex === row.index
        width: root.width
        height: 64
        z: row.dragged ? 2 : 0

        CommonCard {
            anchors { fill: parent; topMargin: 4; bottomMargin: 4 }
            scale: row.dragged ? 1.02 : 1
            accessibleName: row.label
            Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutCubic } }
            RowLayout {
                anchors { fill: parent; leftMargin: 16; rightMargin: 4 }
                spacing: 8
                Text {
                    objectName: "reorderLabel"
                    Layout.fillWidth: true
                    text: row.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                }
                Item {
                    id: handle
                    objectName: "dragHandle"
                    implicitWidth: 40
                    implicitHeight: 40
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Grip
                    Accessible.name: L10n.sort + " " + row.label
                    Keys.onUpPressed: root.move(row.index, row.index - 1)
                    Keys.onDownPressed: root.move(row.index, row.index + 1)
                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: Theme.onSurface
                        opacity: handleArea.pressed ? 0.12 : (handleArea.containsMouse || handle.activeFocus ? 0.08 : 0)
                    }
                    MaterialIcon { anchors.centerIn: parent; code: 0xE206; color: Theme.onSurfaceVariant }
                    MouseArea {
                        id: handleArea
                        anchors.fill: parent
                        hoverEnabled: true
                        // The list does not take the drag over as a scroll.
                        preventStealing: true
                        cursorShape: Qt.SizeVerCursor
                        onPressed: root.draggedIndex = row.index
                        onPositionChanged: (mouse) => {
                            if (!handleArea.pressed)
                                return
                            const p = handleArea.mapToItem(root.contentItem, mouse.x, mouse.y)
                            const to = root.indexAt(10, p.y)
                            if (to >= 0 && to !== row.index) {
                                root.move(row.index, to)
                                root.draggedIndex = to
                            }
                        }
                        onReleased: root.draggedIndex = -1
                        onCanceled: root.draggedIndex = -1
                    }
                }
            }
        }
    }
}
