import QtQuick
import Orvane.L10n
import Orvane.Widgets

// A sign-in text field: outlined with rounded corners (primary when focused), a faint grey fill,
// a leading icon, an optional floating label and trailing icon button (or any trailing item),
// and its rule's message.
Column {
    id: root
    property int iconCode: 0
    property int trailingIconCode: 0
    property string label
    property string hint
    property string errorText
    // What a screen reader calls the field: the title the page shows for it (above it on wide
    // windows, as its label on narrow ones); the hint is its description.
    property string accessibleName: root.label.length > 0 ? root.label : root.hint
    // Stands at the field's end in place of the icon button (a drop-down, a code button).
    property alias trailing: trailingRow.data
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    signal textEdited
    signal accepted
    signal trailingClicked
    spacing: 4

    function forceActiveFocus() {
        input.forceActiveFocus()
    }

    // The field mirrors as a whole in a right-to-left language: its label, the leading icon and
    // the text's start at the right edge, the trailing part at the left.
    readonly property bool mirrored: root.LayoutMirroring.enabled
    readonly property real startInset: 48
    readonly property real endInset: trailingRow.width > 0 ? trailingRow.width + 16 : (root.trailingIconCode ? 48 : 12)

    Text {
        objectName: root.objectName + "Label"
        visible: root.label.length > 0
        // Its own width until the field has one (the form lays the field out from it), then at
        // most the field's, at the edge the language reads from.
        width: root.width > 0 ? Math.min(implicitWidth, root.width) : implicitWidth
        x: root.mirrored ? root.width - width : 0
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        text: root.label
        font.pixelSize: 12
        color: input.activeFocus ? Theme.primary : Theme.onSurfaceVariant
    }
    Rectangle {
        id: frame
        width: root.width
        height: 52
        radius: 12
        color: Qt.rgba(0.5, 0.5, 0.5, 0.05)
        border.width: input.activeFocus ? 2 : 1
        border.color: root.errorText.length > 0 ? Theme.error : (input.activeFocus ? Theme.primary : Theme.outline)
        MaterialIcon {
            objectName: root.objectName + "Icon"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 14
            code: root.iconCode
            size: 22
            color: Theme.onSurfaceVariant
        }
        // The whole field takes the cursor; the icons stand in its padding.
        FieldInput {
            id: input
            objectName: root.objectName + "Input"
            width: frame.width
            height: frame.height
            leftPadding: root.mirrored ? root.endInset : root.startInset
            rightPadding: root.mirrored ? root.startInset : root.endInset
            enabled: root.enabled
            placeholderText: root.hint
            font.pixelSize: 16
            accessibleName: root.accessibleName
            accessibleDescription: root.errorText.length > 0 ? root.errorText : root.hint
            onTextEdited: root.textEdited()
            onAccepted: root.accepted()
        }
        Row {
            id: trailingRow
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 8
        }
        IconButton {
            objectName: root.objectName + "Trailing"
            visible: root.trailingIconCode !== 0 && trailingRow.width === 0
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 4
            iconCode: root.trailingIconCode
            iconColor: Theme.primary
            label: L10n.action_view
            onClicked: root.trailingClicked()
        }
    }
    Text {
        visible: root.errorText.length > 0
        width: root.width
        leftPadding: 12
        rightPadding: 12
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: root.errorText
        font.pixelSize: 12
        color: Theme.error
    }
}
