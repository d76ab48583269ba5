import QtQuick
import Orvane.L10n
import Orvane.Widgets

// One text value: submit (or Return in the field) closes with the text as typed; reset (when a
// reset value is given and differs from the initial text) closes with the reset value. The field
// takes the typing as the dialog opens.
CommonDialog {
    id: root
    property string value
    property string suffixText
    property var resetValue: null
    readonly property bool showReset: root.resetValue !== null && root.resetValue !== undefined
                                      && String(root.resetValue) !== root.value
    readonly property string text: field.text

    function _handleUpdate(): void { root.closeWith(field.text) }
    function _handleReset(): void {
        if (root.resetValue !== null && root.resetValue !== undefined)
            root.closeWith(String(root.resetValue))
    }

    OutlinedTextField {
        id: field
        objectName: "inputField"
        width: parent.width
        focus: true
        text: root.value
        suffixText: root.suffixText
        labelBackground: Theme.surfaceContainerHigh
        Accessible.name: root.title
        onAccepted: root._handleUpdate()
    }
    actions: [
        TextButton {
            objectName: "resetButton"
            visible: root.showReset
            text: L10n.reset
            onClicked: root._handleReset()
        },
        TextButton {
            objectName: "submitButton"
            text: L10n.submit
            onClicked: root._handleUpdate()
        }
    ]
}
