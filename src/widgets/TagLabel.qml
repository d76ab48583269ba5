import QtQuick
import Orvane.Widgets

// A small coloured label (corner radius 4), such as a ticket's state in its summary.
Rectangle {
    id: root
    property string text
    property color fill: Theme.surfaceVariant
    property color ink: Theme.onSurfaceVariant
    width: label.implicitWidth + 16
    height: label.implicitHeight + 8
    radius: 4
    color: root.fill
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font: Theme.labelMedium
        color: root.ink
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
