import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets

// One text value: submit closes with the text as typed; reset (when a reset value is given and
// differs from the initial text) closes with the reset value.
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

    TextField {
        id: field
        objectName: "inputField"
        width: parent.width
        text: root.value
        font: Theme.bodyLarge
        color: Theme.onSurface
        rightPadding: suffix.visible ? suffix.width + 16 : 12
        Accessible.role: Accessible.EditableText
        Accessible.name: root.title
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.primary : Theme.outline
        }
        onAccepted: root._handleUpdate()
        Text {
            id: suffix
            visible: root.suffixText.length > 0
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            text: root.suffixText
            textFormat: Text.PlainText
            font: Theme.bodyLarge
            color: Theme.onSurfaceVariant
        }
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
