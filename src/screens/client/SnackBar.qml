import QtQuick
import Orvane.Widgets

// A floating snack bar along the bottom of its parent that removes itself after `duration`.
Rectangle {
    id: root
    objectName: "snackBar"
    property alias text: label.text
    property int duration: 1000
    property real bottomInset: 0
    property real margin: 16
    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: root.margin; rightMargin: root.margin
              bottomMargin: root.margin + root.bottomInset }
    implicitHeight: label.implicitHeight + 28
    radius: 8
    z: 1500
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Text {
        id: label
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
        color: "white"
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        wrapMode: Text.Wrap
    }
    Timer {
        running: true
        interval: root.duration
        onTriggered: root.destroy()
    }
}
