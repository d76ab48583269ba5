import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A filled tonal button (secondary container).
AbstractButton {
    id: root
    implicitHeight: 40
    implicitWidth: Math.max(64, root.implicitContentWidth + 48)
    Accessible.role: Accessible.Button
    Accessible.name: root.text
    background: Rectangle {
        radius: height / 2
        color: Theme.secondaryContainer
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSecondaryContainer
            opacity: root.pressed ? 0.12 : (root.hovered ? 0.08 : 0)
        }
    }
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: Theme.labelLarge
        color: Theme.onSecondaryContainer
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
