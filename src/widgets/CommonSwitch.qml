import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// Material 3 switch: a 52 × 32 track with a thumb that grows when on, in a box 4 wider on each
// side (the switch's own room to be pressed), so that a row's end inset keeps it off the edge.
AbstractButton {
    id: root
    checkable: true
    implicitWidth: 60
    implicitHeight: 32
    leftInset: 4
    rightInset: 4
    leftPadding: 4
    rightPadding: 4
    topPadding: 0
    bottomPadding: 0
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: root.checked

    background: Rectangle {
        radius: height / 2
        color: root.checked ? Theme.primary : Theme.surfaceContainerHighest
        border.width: root.checked ? 0 : 2
        border.color: Theme.outline
    }
    contentItem: Item {
        Rectangle {
            readonly property real d: root.checked ? 24 : 16
            width: d
            height: d
            radius: d / 2
            anchors.verticalCenter: parent.verticalCenter
            x: root.checked ? parent.width - d - 4 : 8
            color: root.checked ? Theme.onPrimary : Theme.outline
            Behavior on x { NumberAnimation { duration: 150 } }
        }
    }
}
