import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets

// A row of the help-and-support card: icon, title, an optional description and a forward
// arrow, on its own tinted surface with corners of 12.
AbstractButton {
    id: root
    property int iconCode: 0
    padding: 0
    property string title
    property string description
    property color fill: Theme.surfaceVariant
    property color ink: Theme.onSurfaceVariant

    implicitHeight: row.implicitHeight + 32
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.description: root.description

    background: Rectangle {
        radius: 12
        color: Qt.rgba(root.fill.r, root.fill.g, root.fill.b, 0.5)
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: root.ink
            opacity: root.pressed ? 0.12 : (root.hovered || root.visualFocus ? 0.08 : 0)
        }
    }
    contentItem: Item {
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            x: 16
            y: 16
            width: root.width - 32
            spacing: 12
            MaterialIcon {
                code: root.iconCode
                color: root.ink
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "supportButtonTitle"
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodyLarge
                    color: root.ink
                }
                Text {
                    Layout.fillWidth: true
                    visible: root.description.length > 0
                    text: root.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodySmall
                    color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.8)
                }
            }
            MaterialIcon {
                code: 0xE355
                size: 16
                color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.5)
            }
        }
    }
}
