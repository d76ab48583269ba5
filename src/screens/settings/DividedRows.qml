pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets

// Rows one below the other, as wide as this item, with a hairline between each two shown
// neighbours; the lines take no room of their own.
Item {
    id: root
    default property alias rows: column.data
    property bool divided: true

    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth

    function _shown(item: Item): bool { return item !== null && item.visible && item.height > 0 }
    function _shownBefore(at: int): bool {
        for (let i = at - 1; i >= 0; --i)
            if (root._shown(column.children[i]))
                return true
        return false
    }

    Column {
        id: column
        width: root.width
        onChildrenChanged: {
            for (let i = 0; i < column.children.length; ++i)
                column.children[i].width = Qt.binding(function() { return column.width })
        }
    }
    Repeater {
        model: root.divided ? column.children.length : 0
        delegate: Rectangle {
            id: line
            required property int index
            readonly property Item row: column.children[line.index] ?? null
            objectName: "rowDivider"
            visible: root !== null && root._shown(line.row) && root._shownBefore(line.index)
            y: line.row ? line.row.y - 0.5 : 0
            width: root.width
            height: 1
            color: Theme.outlineVariant
        }
    }
}
