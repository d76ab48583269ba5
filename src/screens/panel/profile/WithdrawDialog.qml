import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// Withdrawing the commission: the current commission, the collection method and account.
CommonDialog {
    id: root
    objectName: "withdrawDialog"
    title: L10n.withdraw
    contentWidth: Math.min(340, (root.Window.window ? root.Window.window.width : 400) - 96)
    property ProfileViewModel page: null
    property var methods: []
    readonly property CommissionDialogModel model: form

    CommissionDialogModel {
        id: form
        page: root.page
        methods: root.methods
        onCloseRequested: root.closeWith(true)
    }

    ColumnLayout {
        width: root.contentWidth
        spacing: 16
        Text {
            objectName: "dialogBalance"
            Layout.fillWidth: true
            text: root.page ? root.page.currentCommissionLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyLarge
            color: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        DropDownField {
            id: method
            objectName: "methodField"
            Layout.fillWidth: true
            label: L10n.collectionMethod
            model: form.methods
            currentIndex: form.selectedIndex
            enabled: !form.submitting
            labelBackground: Theme.surfaceContainerHigh
            onActivated: (index) => form.selectedMethod = method.textAt(index)
        }
        OutlinedTextField {
            id: account
            objectName: "accountField"
            Layout.fillWidth: true
            label: L10n.collectionAccount
            readOnly: form.submitting
            labelBackground: Theme.surfaceContainerHigh
            onTextChanged: form.account = account.text
        }
        BusyIndicator {
            objectName: "dialogSpinner"
            Layout.alignment: Qt.AlignHCenter
            visible: form.submitting
            running: visible
        }
    }
    actions: [
        TextButton {
            objectName: "cancelButton"
            text: L10n.cancel
            enabled: !form.submitting
            onClicked: root.closeWith(false)
        },
        FilledButton {
            objectName: "confirmWithdraw"
            text: L10n.confirmWithdraw
            enabled: !form.submitting
            onClicked: form.submitWithdraw()
        }
    ]
}
