import QtQuick
import Orvane.L10n
import Orvane.Widgets

// The address of one geo database: Submit closes with the text as typed (an empty field does
// nothing); Reset, offered while the address differs from the default, closes with the default.
CommonDialog {
    id: root
    objectName: "geoUrlDialog"
    property string value
    property string defaultUrl
    readonly property bool showReset: root.defaultUrl.length > 0 && root.value !== root.defaultUrl

    function _handleUpdate(): void {
        if (field.text.length > 0)
            root.closeWith(field.text)
    }
    function _handleReset(): void {
        if (root.defaultUrl.length > 0)
            root.closeWith(root.defaultUrl)
    }

    OutlinedTextField {
        id: field
        objectName: "geoUrlField"
        width: 300
        text: root.value
        label: root.title
        minLines: 1
        maxLines: 5
        labelBackground: Theme.surfaceContainerHigh
    }
    actions: [
        TextButton {
            objectName: "geoUrlReset"
            visible: root.showReset
            text: L10n.reset
            onClicked: root._handleReset()
        },
        TextButton {
            objectName: "geoUrlSubmit"
            text: L10n.submit
            onClicked: root._handleUpdate()
        }
    ]
}
