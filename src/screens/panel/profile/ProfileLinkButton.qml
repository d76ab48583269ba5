import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A link of the help-and-support card: icon and title centred on a tinted surface.
AbstractButton {
    id: root
    property int iconCode: 0
    padding: 0
    property color fill: Theme.secondaryContainer
    property color ink: Theme.onSecondaryContainer

    implicitHeight: Math.max(label.implicitHeight, 24) + 24
    Accessible.role: Accessible.Link
    Accessible.name: root.text

    background: Rectangle {
        radius: 12
        color: root.fill
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: root.ink
            opacity: root.pressed ? 0.12 : (root.hovered || root.visualFocus ? 0.08 : 0)
        }
    }
    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 8
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                code: root.iconCode
                color: root.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, root.width - 32 - 32)
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font: Theme.labelLarge
                color: root.ink
            }
        }
    }
}
