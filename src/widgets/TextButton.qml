import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// Material 3 text button.
AbstractButton {
    id: root
    implicitHeight: 40
    implicitWidth: Math.max(48, root.implicitContentWidth + 24)
    Accessible.role: Accessible.Button
    Accessible.name: root.text

    background: Rectangle {
        radius: height / 2
        color: Theme.primary
        opacity: root.pressed ? 0.12 : (root.hovered || root.visualFocus ? 0.08 : 0)
    }
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: Theme.labelLarge
        color: root.enabled ? Theme.primary : Theme.toSoft(Theme.onSurface)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
