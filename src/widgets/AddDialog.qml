import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// Adds or edits one list entry (value) or map entry (key and value); empty fields are refused.
// The first field takes the typing as the dialog opens; Return in either field confirms, as the
// button does.
CommonDialog {
    id: root
    property bool hasKey: false
    property string keyLabel: L10n.key
    property string keyValue
    property string valueLabel: L10n.value
    property string valueValue
    property bool keyError: false
    property bool valueError: false

    function _submit(): void {
        root.keyError = root.hasKey && keyField.text.length === 0
        root.valueError = valueField.text.length === 0
        if (root.keyError || root.valueError)
            return
        root.closeWith(root.hasKey ? { key: keyField.text, value: valueField.text } : valueField.text)
    }

    ColumnLayout {
        width: parent.width
        spacing: 16
        OutlinedTextField {
            id: keyField
            objectName: "keyField"
            visible: root.hasKey
            focus: root.hasKey
            Layout.fillWidth: true
            text: root.keyValue
            label: root.keyLabel
            minLines: 1
            maxLines: 2
            submitOnReturn: true
            errorText: root.keyError ? L10n.notEmpty : ""
            labelBackground: Theme.surfaceContainerHigh
            onAccepted: root._submit()
        }
        OutlinedTextField {
            id: valueField
            objectName: "valueField"
            focus: !root.hasKey
            Layout.fillWidth: true
            text: root.valueValue
            label: root.valueLabel
            minLines: 1
            maxLines: 3
            submitOnReturn: true
            errorText: root.valueError ? L10n.notEmpty : ""
            labelBackground: Theme.surfaceContainerHigh
            onAccepted: root._submit()
        }
    }
    actions: [
        TextButton {
            objectName: "confirmButton"
            text: L10n.confirm
            onClicked: root._submit()
        }
    ]
}
