import QtQuick

// Lets no pointer input reach its content while inactive; the content stays visible in its own
// colours (it is covered, not disabled).
Item {
    id: root
    property bool active: true
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item { id: holder; anchors.fill: parent }
    MouseArea {
        objectName: "activateBoxGate"
        anchors.fill: parent
        z: 1
        visible: !root.active
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }
}
