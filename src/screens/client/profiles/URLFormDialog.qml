import QtQuick
import Orvane.L10n
import Orvane.Widgets

// Asks for a profile's address. Submit closes with the text as it stands; an empty field does
// nothing. The barrier dismisses it.
CommonDialog {
    id: root
    objectName: "urlFormDialog"
    title: L10n.importFromURL
    contentWidth: 300

    OutlinedTextField {
        id: field
        objectName: "urlField"
        width: root.contentWidth
        label: L10n.url
        minLines: 1
        maxLines: 5
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        labelBackground: Theme.surfaceContainerHigh
    }
    actions: [
        TextButton {
            objectName: "urlSubmitButton"
            text: L10n.submit
            onClicked: {
                if (field.text.length > 0)
                    root.closeWith(field.text)
            }
        }
    ]
}
