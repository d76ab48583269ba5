import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// Asks before signing out; closes with true on the confirmation.
CommonDialog {
    id: root
    objectName: "logoutDialog"
    title: L10n.logout
    contentWidth: Math.min(320, (root.Window.window ? root.Window.window.width : 400) - 96)

    Text {
        width: root.contentWidth
        text: L10n.logoutConfirm
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    actions: [
        TextButton {
            objectName: "cancelLogout"
            text: L10n.cancel
            onClicked: root.closeWith(false)
        },
        FilledButton {
            objectName: "confirmLogout"
            text: L10n.confirmLogout
            fill: Theme.error
            ink: Theme.onError
            onClicked: root.closeWith(true)
        }
    ]
}
