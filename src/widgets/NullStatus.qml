import QtQuick
import Orvane.Widgets

// The empty-state label.
Item {
    id: root
    required property string label
    Text {
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        font: Theme.toBold(Theme.titleMedium)
        color: Theme.onSurface
        Accessible.role: Accessible.StaticText
        Accessible.name: root.label
    }
}
