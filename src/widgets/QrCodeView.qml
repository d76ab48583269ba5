import QtQuick
import Orvane.Widgets

// A QR code on white with an 8-pixel margin; when the text cannot be encoded, the error glyph
// and `failedText` take its place.
Rectangle {
    id: root
    property alias text: code.text
    property string failedText: qsTr("This code cannot be shown")
    readonly property bool failed: code.failed

    implicitWidth: 220
    implicitHeight: 220
    color: "#FFFFFFFF"
    Accessible.role: Accessible.Graphic
    Accessible.name: root.failed ? root.failedText : qsTr("QR code")

    QrCodeItem {
        id: code
        objectName: "qrCode"
        anchors { fill: parent; margins: 8 }
        visible: !code.failed
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 8
        visible: code.failed
        MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; code: 0xE237; color: Theme.error }
        Text {
            objectName: "qrFailed"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.failedText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.error
        }
    }
}
