import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets

// The pages' floating button: a 56-high primary-container button with an icon and, when given,
// a text beside it (the extended form).
AbstractButton {
    id: root
    property int iconCode: 0
    property string label
    property bool extended: false

    implicitHeight: 56
    leftPadding: root.extended ? 16 : 0
    rightPadding: root.extended ? 16 : 0
    implicitWidth: root.extended ? root.implicitContentWidth + 32 : 56
    Accessible.role: Accessible.Button
    Accessible.name: root.label
    ToolTip.visible: !root.extended && root.hovered && root.label.length > 0
    ToolTip.text: root.label
    ToolTip.delay: 500

    background: Rectangle {
        radius: 16
        color: Theme.primaryContainer
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.onPrimaryContainer
            opacity: root.pressed ? 0.12 : (root.hovered || root.visualFocus ? 0.08 : 0)
        }
    }
    contentItem: RowLayout {
        spacing: 12
        MaterialIcon {
            Layout.alignment: Qt.AlignCenter
            code: root.iconCode
            color: Theme.onPrimaryContainer
        }
        Text {
            Layout.alignment: Qt.AlignVCenter
            visible: root.extended
            text: root.label
            textFormat: Text.PlainText
            font: Theme.labelLarge
            color: Theme.onPrimaryContainer
        }
    }
}
