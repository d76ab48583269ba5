import QtQuick
import QtQuick.Layouts
import Orvane.Widgets

// A short outcome: an icon (the error icon in red, any other in the primary colour), 16 apart,
// and the message at 16 px. It has no buttons, the barrier does not close it, and it closes
// itself two seconds after it appears if it is still open.
CommonDialog {
    id: root
    property string message
    property int iconCode: 0xE159
    property int showMs: 2000
    readonly property bool isError: root.iconCode === 0xE237
    dismissible: false
    showTitle: false
    verticalPadding: 20
    Accessible.name: root.message

    Timer {
        interval: root.showMs
        running: true
        onTriggered: root.closeWith(undefined)
    }
    RowLayout {
        width: root.contentWidth
        spacing: 16
        MaterialIcon {
            objectName: "messageIcon"
            code: root.iconCode
            size: 24
            color: root.isError ? "#FFF44336" : Theme.primary
        }
        Text {
            objectName: "timedMessage"
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.family: Theme.bodyLarge.family
            color: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: root.message
        }
    }
}
