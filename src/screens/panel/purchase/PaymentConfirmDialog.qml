import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// After the external payment page was opened: "Think again" cancels the order, "I have paid"
// checks its status on the panel. Only a paid or cancelled order closes it.
CommonDialog {
    id: root
    objectName: "paymentConfirmDialog"
    property PaymentDialogModel model: null
    readonly property bool checking: root.model ? root.model.isChecking : false
    title: L10n.paymentConfirmTitle
    dismissible: false

    Connections {
        target: root.model
        function onCloseRequested() { root.closeWith(undefined) }
    }
    Component.onDestruction: if (root.model) root.model.dialogClosed()

    ColumnLayout {
        width: parent.width
        spacing: 16
        Text {
            Layout.fillWidth: true
            text: L10n.paymentConfirmDescription
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: root.checking
            running: visible
        }
    }
    actions: [
        TextButton {
            objectName: "thinkAgainButton"
            text: L10n.thinkAgain
            enabled: !root.checking
            onClicked: root.model.thinkAgain()
        },
        TextButton {
            objectName: "iHavePaidButton"
            text: L10n.iHavePaid
            enabled: !root.checking
            onClicked: root.model.iHavePaid()
        }
    ]
}
