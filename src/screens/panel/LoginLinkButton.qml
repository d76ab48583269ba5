import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A text button with an icon in the primary colour (registration and password reset).
AbstractButton {
    id: root
    property int iconCode: 0
    property bool iconMirrored: false
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 40
    Accessible.name: root.text
    background: Rectangle {
        radius: 20
        color: Theme.primary
        opacity: root.pressed ? 0.12 : (root.hovered ? 0.08 : 0)
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.iconCode !== 0
                code: root.iconCode
                size: 18
                color: Theme.primary
                transform: Scale {
                    origin.x: 9
                    xScale: root.iconMirrored ? -1 : 1
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                color: Theme.primary
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }
}
