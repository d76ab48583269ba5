import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The WebDAV account: address, account and password, checked when saved (each message under
// its field); Delete only when an existing account is edited.
CommonDialog {
    id: root
    objectName: "webDavForm"
    required property BackupModel model
    property bool editing: false
    property var account: ({})
    property var errors: ({})
    title: L10n.webDAVConfiguration

    function _error(key: string): string {
        const e = root.errors[key]
        return e ? String(e) : ""
    }
    function _submit(): void {
        root.errors = root.model.checkAccount(uri.text, user.text, password.text)
        if (root._error("uri") || root._error("user") || root._error("password"))
            return
        if (root.model.saveAccount(uri.text, user.text, password.text))
            root.closeWith(true)
    }
    function _delete(): void {
        root.model.deleteAccount()
        root.closeWith(false)
    }

    ColumnLayout {
        width: 300
        spacing: 16
        OutlinedTextField {
            id: uri
            objectName: "davUri"
            Layout.fillWidth: true
            text: root.account.uri !== undefined ? String(root.account.uri) : ""
            label: L10n.address
            helperText: L10n.addressHelp
            errorText: root._error("uri")
            leadingIcon: 0xE380
            maxLines: 5
            labelBackground: Theme.surfaceContainerHigh
        }
        OutlinedTextField {
            id: user
            objectName: "davUser"
            Layout.fillWidth: true
            text: root.account.user !== undefined ? String(root.account.user) : ""
            label: L10n.account
            errorText: root._error("user")
            leadingIcon: 0xE043
            labelBackground: Theme.surfaceContainerHigh
        }
        OutlinedTextField {
            id: password
            objectName: "davPassword"
            Layout.fillWidth: true
            text: root.account.password !== undefined ? String(root.account.password) : ""
            label: L10n.password
            errorText: root._error("password")
            leadingIcon: 0xE47A
            obscurable: true
            labelBackground: Theme.surfaceContainerHigh
        }
    }
    actions: [
        TextButton {
            objectName: "davDelete"
            visible: root.editing
            text: L10n.delete_
            onClicked: root._delete()
        },
        TextButton {
            objectName: "davSave"
            text: L10n.save
            onClicked: root._submit()
        }
    ]
}
