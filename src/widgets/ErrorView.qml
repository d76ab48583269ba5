import QtQuick
import Orvane.L10n
import Orvane.Widgets

// The centred failure of a page: optional icon and heading, the failure text in the
// error colour and a retry button.
Column {
    id: root
    property string message
    property string heading
    property int iconCode: 0
    property bool raisedRetry: false
    signal retry()

    spacing: 0
    MaterialIcon {
        visible: root.iconCode !== 0
        anchors.horizontalCenter: parent.horizontalCenter
        code: root.iconCode
        size: 48
        color: Theme.error
    }
    Item { width: 1; height: root.iconCode !== 0 ? 16 : 0 }
    Text {
        visible: root.heading.length > 0
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.heading
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.titleLarge
        color: Theme.onSurface
        Accessible.role: Accessible.Heading
        Accessible.name: root.heading
    }
    Item { width: 1; height: root.heading.length > 0 ? 8 : 0 }
    Text {
        objectName: "errorText"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.message
    }
    Item { width: 1; height: 16 }
    FilledButton {
        objectName: "retryButton"
        anchors.horizontalCenter: parent.horizontalCenter
        iconCode: root.raisedRetry ? 0 : 0xE514
        text: L10n.retry
        onClicked: root.retry()
    }
}
