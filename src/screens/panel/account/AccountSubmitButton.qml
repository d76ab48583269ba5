import QtQuick
import QtQuick.Controls
import Orvane.Widgets
import Orvane.Screens.Panel

// The full-width primary button of the account forms: its text, or a white spinner while the
// page's request runs.
Button {
    id: root
    property bool busy: false
    implicitHeight: 56
    enabled: !root.busy
    Accessible.name: root.text
    background: Rectangle {
        radius: 12
        color: Theme.primary
        opacity: root.busy ? 0.7 : (root.pressed ? 0.9 : 1)
    }
    contentItem: Item {
        implicitHeight: 24
        LoginSpinner {
            anchors.centerIn: parent
            visible: root.busy
            width: 24
            height: 24
            strokeWidth: 2.5
        }
        Text {
            anchors.fill: parent
            visible: !root.busy
            text: root.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
            font.bold: true
            font.letterSpacing: 1
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
