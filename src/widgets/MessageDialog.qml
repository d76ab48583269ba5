import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets

// Title, a scrollable selectable message, cancel (false) and confirm (true).
CommonDialog {
    id: root
    property string message
    property string confirmText: L10n.confirm

    ScrollView {
        width: 300
        height: Math.min(200, messageText.implicitHeight)
        TextEdit {
            id: messageText
            width: 300
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: root.message
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: root.message
        }
    }
    actions: [
        TextButton {
            objectName: "cancelButton"
            text: L10n.cancel
            onClicked: root.closeWith(false)
        },
        TextButton {
            objectName: "confirmButton"
            text: root.confirmText
            onClicked: root.closeWith(true)
        }
    ]
}
