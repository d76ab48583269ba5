import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// Material 3 radio button (not toggleable: pressing a selected radio keeps it selected).
AbstractButton {
    id: root
    property bool selected: false
    implicitWidth: 32
    implicitHeight: 32
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: root.selected

    background: Rectangle {
        radius: width / 2
        color: Theme.primary
        opacity: root.pressed ? 0.12 : (root.hovered ? 0.08 : 0)
    }
    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 20
            height: 20
            radius: 10
            color: "transparent"
            border.width: 2
            border.color: root.selected ? Theme.primary : Theme.onSurfaceVariant
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                visible: root.selected
                color: Theme.primary
            }
        }
    }
}
