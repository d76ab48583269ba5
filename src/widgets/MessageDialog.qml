import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets

// Title, a scrollable selectable message, cancel (false) and confirm (true). The message is plain
// text unless it is marked as rich text, whose outside values the sender has escaped.
CommonDialog {
    id: root
    property string message
    property bool richText: false
    property string confirmText: L10n.confirm

    ScrollView {
        width: 300
        height: Math.min(200, messageText.implicitHeight)
        TextEdit {
            id: messageText
            objectName: "messageText"
            width: 300
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: root.richText ? TextEdit.RichText : TextEdit.PlainText
            // Rich text goes through the kit's reader (no pictures from outside http(s)) and
            // takes the theme's colour for links, which open through the one link opener.
            text: root.richText ? RichText.fromHtml(root.message, "a { color: " + Theme.primary + "; }") : root.message
            onLinkActivated: (link) => LinkOpener.open(link)
            HoverHandler {
                cursorShape: messageText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
            }
            // What is read out is what is shown, without the markup.
            readonly property string shownText: messageText.length >= 0 ? messageText.getText(0, messageText.length) : ""
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: messageText.shownText
        }
    }
    actions: [
        TextButton {
            objectName: "cancelButton"
            text: L10n.cancel
            onClicked: root.closeWith(false)
        },
        TextButton {
            objectName: "confirmButton"
            text: root.confirmText
            onClicked: root.closeWith(true)
        }
    ]
}
