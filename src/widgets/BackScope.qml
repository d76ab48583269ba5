import QtQuick

// The place for back handling around the home page; on the desktop it passes its content
// through unchanged.
Item {
    id: root
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item { id: holder; anchors.fill: parent }
}
