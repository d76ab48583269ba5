import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// Adds or edits one list entry (value) or map entry (key and value); empty fields are refused.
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
        TextField {
            id: keyField
            objectName: "keyField"
            visible: root.hasKey
            Layout.fillWidth: true
            text: root.keyValue
            placeholderText: root.keyLabel
            Accessible.name: root.keyLabel
        }
        Text {
            objectName: "keyError"
            visible: root.keyError
            text: L10n.notEmpty
            textFormat: Text.PlainText
            color: Theme.error
            font: Theme.bodySmall
        }
        TextField {
            id: valueField
            objectName: "valueField"
            Layout.fillWidth: true
            text: root.valueValue
            placeholderText: root.valueLabel
            Accessible.name: root.valueLabel
        }
        Text {
            objectName: "valueError"
            visible: root.valueError
            text: L10n.notEmpty
            textFormat: Text.PlainText
            color: Theme.error
            font: Theme.bodySmall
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
