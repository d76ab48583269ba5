import QtQuick
import Orvane.Widgets

// The editing part of a one-line field drawn by its owner: a text input with a placeholder,
// read by a screen reader as a text field with the owner's name and description. A password
// field keeps its name on the accessibility bus this way; this Qt's Quick Controls text field
// loses it there while it hides its text.
TextInput {
    id: input
    property string placeholderText
    property color placeholderTextColor: Theme.onSurfaceVariant
    property string accessibleName
    property string accessibleDescription
    activeFocusOnTab: true
    clip: true
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter
    // The text starts where the window's language reads from (the right when it is mirrored),
    // whatever the language of what is typed.
    horizontalAlignment: TextInput.AlignLeft
    color: Theme.onSurface
    selectionColor: Theme.primary
    selectedTextColor: Theme.onPrimary
    Accessible.role: Accessible.EditableText
    Accessible.name: input.accessibleName
    Accessible.description: input.accessibleDescription

    Text {
        objectName: "fieldPlaceholder"
        anchors.fill: parent
        leftPadding: input.leftPadding
        rightPadding: input.rightPadding
        visible: input.text.length === 0 && input.preeditText.length === 0
        text: input.placeholderText
        textFormat: Text.PlainText
        color: input.placeholderTextColor
        font: input.font
        verticalAlignment: input.verticalAlignment
        horizontalAlignment: Text.AlignLeft
        // A hint longer than the room beside the field's icons takes more lines and a smaller
        // size, down to the minimum, before it is cut.
        wrapMode: Text.Wrap
        fontSizeMode: Text.Fit
        minimumPixelSize: 11
        elide: Text.ElideRight
        // The field's description already says it.
        Accessible.ignored: true
    }
}
