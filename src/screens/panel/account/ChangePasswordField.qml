import QtQuick
import Orvane.L10n
import Orvane.Widgets

// One password field of the change-password page: a rounded box in the surface-variant colour
// at half strength with its label, the hidden text, a leading icon, the eye toggle, and the
// rule's message below.
Column {
    id: root
    property string label
    property string hint
    property int iconCode: 0xe3b1
    property bool obscured: true
    property string errorText
    property alias text: input.text
    signal textEdited
    signal toggleObscured
    spacing: 4

    Rectangle {
        width: root.width
        height: 72
        radius: 16
        color: Qt.rgba(Theme.surfaceVariant.r, Theme.surfaceVariant.g, Theme.surfaceVariant.b, 0.5)
        border.width: input.activeFocus ? 2 : 0
        border.color: root.errorText.length > 0 ? Theme.error : Theme.primary
        Behavior on border.width {
            NumberAnimation {
                duration: 200
            }
        }
        // Anchored, so that the field mirrors as a whole in a right-to-left language.
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 16
            code: root.iconCode
            size: 22
            color: Theme.onSurfaceVariant
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 52
            anchors.right: parent.right
            anchors.rightMargin: 48
            y: 10
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: input.activeFocus ? Theme.primary : Theme.onSurfaceVariant
        }
        FieldInput {
            id: input
            objectName: root.objectName + "Input"
            anchors.left: parent.left
            anchors.leftMargin: 52
            anchors.right: parent.right
            anchors.rightMargin: 48
            y: 26
            height: 40
            echoMode: root.obscured ? TextInput.Password : TextInput.Normal
            placeholderText: root.hint
            font.pixelSize: 16
            accessibleName: root.label
            accessibleDescription: root.errorText.length > 0 ? root.errorText : root.hint
            onTextEdited: root.textEdited()
        }
        IconButton {
            objectName: root.objectName + "Eye"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 8
            iconCode: root.obscured ? 0xf4a1 : 0xf4a0
            label: L10n.action_view
            onClicked: root.toggleObscured()
        }
    }
    Text {
        visible: root.errorText.length > 0
        width: root.width
        leftPadding: 16
        rightPadding: 16
        horizontalAlignment: Text.AlignLeft
        text: root.errorText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.error
        wrapMode: Text.Wrap
    }
}
