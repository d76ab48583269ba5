import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A round Material 3 icon button with its state layer. Its label, in the current language, is
// both its accessible name and the tooltip shown while the pointer rests on it.
AbstractButton {
    id: root
    property int iconCode: 0
    property real iconSize: 24
    property color iconColor: Theme.onSurfaceVariant
    property string label: ""
    property bool iconMirrored: false

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: root.label
    ToolTip.visible: root.hovered && root.label.length > 0
    ToolTip.text: root.label
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: root.iconColor
        opacity: root.pressed ? 0.12 : (root.hovered || root.visualFocus ? 0.08 : 0)
    }
    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            code: root.iconCode
            size: root.iconSize
            color: root.enabled ? root.iconColor : Theme.toSoft(root.iconColor)
            transform: Scale { origin.x: root.iconSize / 2; xScale: root.iconMirrored ? -1 : 1 }
        }
    }
}
