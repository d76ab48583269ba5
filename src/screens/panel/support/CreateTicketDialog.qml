import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The new-ticket form: title, priority and content, checked only when Create is pressed. It
// closes with {subject, level, content} (texts trimmed), or with false on Cancel.
CommonDialog {
    id: root
    objectName: "createTicketDialog"
    title: L10n.createTicket
    contentWidth: Math.min(360, (root.Window.window ? root.Window.window.width : 400) - 96)
    property string titleError
    property string contentError

    function submit(): void {
        const subject = titleField.text.trim()
        const content = contentField.text.trim()
        root.titleError = subject.length === 0 ? L10n.pleaseInputTicketTitle : ""
        root.contentError = content.length === 0 ? L10n.pleaseInputTicketContent : ""
        if (root.titleError.length > 0 || root.contentError.length > 0)
            return
        root.closeWith({ subject: subject, level: priority.currentIndex, content: content })
    }

    ColumnLayout {
        width: root.contentWidth
        spacing: 16
        OutlinedTextField {
            id: titleField
            objectName: "ticketTitleField"
            Layout.fillWidth: true
            label: L10n.ticketTitle
            errorText: root.titleError
            labelBackground: Theme.surfaceContainerHigh
        }
        DropDownField {
            id: priority
            objectName: "ticketPriorityField"
            Layout.fillWidth: true
            label: L10n.priority
            model: [L10n.low, L10n.medium, L10n.high]
            currentIndex: 0
            labelBackground: Theme.surfaceContainerHigh
        }
        OutlinedTextField {
            id: contentField
            objectName: "ticketContentField"
            Layout.fillWidth: true
            label: L10n.ticketContent
            minLines: 3
            maxLines: 3
            errorText: root.contentError
            labelBackground: Theme.surfaceContainerHigh
        }
    }
    actions: [
        TextButton {
            objectName: "cancelButton"
            text: L10n.cancel
            onClicked: root.closeWith(false)
        },
        FilledButton {
            objectName: "createButton"
            text: L10n.create
            onClicked: root.submit()
        }
    ]
}
