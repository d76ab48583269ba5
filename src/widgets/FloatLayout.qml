import QtQuick
import Orvane.Widgets

// Content with a floating widget at its bottom right corner.
Item {
    id: root
    default property alias content: holder.data
    property Component floating: null
    clip: true
    Item { id: holder; anchors.fill: parent }
    KitLoader {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        sourceComponent: root.floating
    }
}
