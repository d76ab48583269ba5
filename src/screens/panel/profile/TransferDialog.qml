import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// Moving part of the commission to the balance: a whole amount in units, sent in cents.
CommonDialog {
    id: root
    objectName: "transferDialog"
    title: L10n.transferToBalance
    contentWidth: Math.min(340, (root.Window.window ? root.Window.window.width : 400) - 96)
    property ProfileViewModel page: null
    readonly property CommissionDialogModel model: form

    CommissionDialogModel {
        id: form
        page: root.page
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
        Item {
            Layout.fillWidth: true
            implicitHeight: amount.implicitHeight
            OutlinedTextField {
                id: amount
                objectName: "amountField"
                width: parent.width
                label: L10n.amountToTransfer
                prefixText: "¥"
                readOnly: form.submitting
                inputMethodHints: Qt.ImhDigitsOnly
                labelBackground: Theme.surfaceContainerHigh
                onTextChanged: form.amount = amount.text
            }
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
            objectName: "confirmTransfer"
            text: L10n.confirmTransfer
            enabled: !form.submitting
            onClicked: form.submitTransfer()
        }
    ]
}
