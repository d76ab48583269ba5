import QtQuick

// Lets no pointer input reach its content while inactive; the content stays visible.
Item {
    id: root
    property bool active: true
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item { id: holder; anchors.fill: parent; enabled: root.active }
}
