import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets

// The code button inside the code field: "Send", or the seconds left while counting down.
AbstractButton {
    id: root
    property bool countingDown: false
    property int countdown: 0
    implicitWidth: root.contentItem.implicitWidth + 24
    implicitHeight: 36
    text: root.countingDown ? root.countdown + L10n.seconds : L10n.send
    Accessible.role: Accessible.Button
    Accessible.name: root.text
    background: Rectangle {
        radius: 8
        color: root.countingDown ? Qt.rgba(0.5, 0.5, 0.5, 0.1)
                                 : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, root.pressed ? 0.2 : 0.1)
    }
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        color: root.countingDown || !root.enabled ? Theme.fixed.grey500 : Theme.primary
        font.pixelSize: 13
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
