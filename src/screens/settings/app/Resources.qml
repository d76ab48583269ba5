pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets
import Orvane.Screens.Settings

// The geo-data page: the four databases of the core, one row each.
Item {
    id: root
    objectName: "resourcesPage"
    ListView {
        anchors.fill: parent
        clip: true
        model: 4
        delegate: GeoDataListItem {
            id: row
            required property int index
            width: ListView.view.width
            itemIndex: row.index
            // A hairline between each two rows, taking no room.
            Rectangle {
                objectName: "rowDivider"
                visible: row.index > 0
                y: -0.5
                z: 1
                width: row.width
                height: 1
                color: Theme.outlineVariant
            }
        }
    }
}
