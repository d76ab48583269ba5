pragma ComponentBehavior: Bound
import QtQuick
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
        }
    }
}
