import QtQuick
import Orvane.Widgets

// One physical key as a key cap.
Rectangle {
    id: root
    required property string label
    objectName: "keyboardKeyBox"
    implicitWidth: Math.max(text.implicitWidth + 24, 46)
    implicitHeight: text.implicitHeight + 24
    radius: 12
    color: Theme.surfaceContainer
    border.width: 1
    border.color: Theme.toSoft(Theme.onSurface)
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label
    Text {
        id: text
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        font.family: Theme.bodyLarge.family
        font.pixelSize: 16
        color: Theme.onSurface
    }
}
