import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A tonal filled button: the secondary container with its centred label, 8 above and below.
AbstractButton {
    id: root
    topPadding: 12
    bottomPadding: 12
    leftPadding: 24
    rightPadding: 24
    implicitHeight: root.implicitContentHeight + root.topPadding + root.bottomPadding
    implicitWidth: root.implicitContentWidth + root.leftPadding + root.rightPadding
    Accessible.role: Accessible.Button
    Accessible.name: root.text
    background: Rectangle {
        radius: height / 2
        color: root.enabled ? Theme.secondaryContainer : Theme.toSoft(Theme.onSurface)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSecondaryContainer
            opacity: root.pressed ? 0.12 : (root.hovered || root.visualFocus ? 0.08 : 0)
        }
    }
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: Theme.labelLarge
        color: root.enabled ? Theme.onSecondaryContainer : Theme.toLighter(Theme.onSurface)
        elide: Text.ElideRight
    }
}
