import QtQuick
import Orvane.Widgets

// A text field with an outlined border (corner radius 4): its label rests inside and moves onto
// the border while the field has focus or text; an optional leading icon; helper text below, or
// the error text in the error colour instead; one to five lines (`minLines`, `maxLines`); and
// for secrets the dots with an eye button that shows and hides them; an optional prefix (a
// currency sign) before the text of a one-line field while its label is on the border, and an
// optional suffix (a unit) at its end. A field that submits on Return (`submitOnReturn`) wraps
// its text over its lines but takes no line breaks: Return gives `accepted` there too.
FocusScope {
    id: root
    property string text
    property string label
    property string placeholderText
    property int leadingIcon: 0
    property string prefixText
    property string suffixText
    property bool submitOnReturn: false
    property string helperText
    property string errorText
    property int minLines: 1
    property int maxLines: 1
    property bool obscurable: false
    property bool obscured: true
    property bool readOnly: false
    property int inputMethodHints: Qt.ImhNone
    // What lies under the field, behind the label where it cuts the border.
    property color labelBackground: Theme.surface
    readonly property bool hasError: root.errorText.length > 0
    readonly property bool multiline: root.maxLines > 1 && !root.obscurable
    readonly property bool floated: root.activeFocus || root.text.length > 0
    readonly property int lines: Math.max(Math.max(1, root.minLines), Math.min(Math.min(5, root.maxLines),
                                      root.multiline ? area.lineCount : 1))
    readonly property Item input: root.multiline ? area : line
    signal accepted()
    signal edited()

    // Return in a multi-line field: a line break, or the field's submission.
    function _returnPressed(event: var): void {
        event.accepted = root.submitOnReturn
        if (root.submitOnReturn)
            root.accepted()
    }

    implicitWidth: 280
    implicitHeight: frame.height + (supporting.visible ? supporting.implicitHeight + 4 : 0)
    // The input inside is the field a screen reader reaches; the frame only lends it these.
    Accessible.role: Accessible.EditableText
    Accessible.name: root.label.length > 0 ? root.label : root.placeholderText
    Accessible.description: root.hasError ? root.errorText : root.helperText
    Accessible.ignored: true

    readonly property color accent: root.hasError ? Theme.error : (root.activeFocus ? Theme.primary : Theme.outline)

    Rectangle {
        id: frame
        objectName: "fieldFrame"
        width: root.width
        height: root.multiline ? root.lines * fontInfo.height + 32 : 56
        radius: 4
        color: "transparent"
        border.width: root.activeFocus ? 2 : 1
        border.color: root.accent
        FontMetrics { id: fontInfo; font: Theme.bodyLarge }
        // A press anywhere on the box, its padding around a multi-line text too, types into it.
        MouseArea {
            anchors.fill: parent
            enabled: !root.readOnly
            cursorShape: Qt.IBeamCursor
            onPressed: (mouse) => {
                root.input.forceActiveFocus()
                mouse.accepted = false
            }
        }

        MaterialIcon {
            id: leading
            visible: root.leadingIcon !== 0
            x: 12
            y: root.multiline ? 16 : (frame.height - height) / 2
            code: root.leadingIcon
            color: root.hasError ? Theme.error : Theme.onSurfaceVariant
        }
        readonly property real baseLeft: root.leadingIcon !== 0 ? 52 : 16
        readonly property bool prefixShown: root.prefixText.length > 0 && root.floated && !root.multiline
        readonly property real textLeft: frame.baseLeft + (frame.prefixShown ? prefix.implicitWidth + 2 : 0)
        readonly property bool suffixShown: root.suffixText.length > 0 && !root.multiline
        readonly property real textRight: root.obscurable ? 52 : (frame.suffixShown ? suffix.implicitWidth + 20 : 16)

        Text {
            id: prefix
            objectName: "fieldPrefix"
            visible: frame.prefixShown
            x: frame.baseLeft
            height: frame.height
            verticalAlignment: Text.AlignVCenter
            text: root.prefixText
            textFormat: Text.PlainText
            font: Theme.bodyLarge
            color: Theme.onSurfaceVariant
        }
        Text {
            id: suffix
            objectName: "fieldSuffix"
            visible: frame.suffixShown
            x: frame.width - 16 - suffix.implicitWidth
            height: frame.height
            verticalAlignment: Text.AlignVCenter
            text: root.suffixText
            textFormat: Text.PlainText
            font: Theme.bodyLarge
            color: Theme.onSurfaceVariant
        }
        TextInput {
            id: line
            objectName: "fieldInput"
            visible: !root.multiline
            enabled: !root.multiline
            focus: !root.multiline
            x: frame.textLeft
            width: frame.width - frame.textLeft - frame.textRight
            height: frame.height
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            text: root.text
            readOnly: root.readOnly
            echoMode: root.obscurable && root.obscured ? TextInput.Password : TextInput.Normal
            inputMethodHints: root.inputMethodHints
            font: Theme.bodyLarge
            color: Theme.onSurface
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            selectByMouse: true
            Accessible.role: Accessible.EditableText
            Accessible.name: root.Accessible.name
            Accessible.description: root.Accessible.description
            // Only the input in use writes back (a one-line input would drop line breaks).
            onTextChanged: if (!root.multiline) root.text = line.text
            onTextEdited: root.edited()
            onAccepted: root.accepted()
        }
        Flickable {
            id: scroller
            visible: root.multiline
            x: frame.textLeft
            y: 16
            width: frame.width - frame.textLeft - frame.textRight
            height: frame.height - 32
            contentHeight: area.implicitHeight
            clip: true
            interactive: area.lineCount > root.lines
            TextEdit {
                id: area
                objectName: "fieldArea"
                width: scroller.width
                enabled: root.multiline
                focus: root.multiline
                text: root.text
                readOnly: root.readOnly
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                inputMethodHints: root.inputMethodHints
                font: Theme.bodyLarge
                color: Theme.onSurface
                selectionColor: Theme.primary
                selectedTextColor: Theme.onPrimary
                selectByMouse: true
                Accessible.role: Accessible.EditableText
                Accessible.name: root.Accessible.name
                Accessible.description: root.Accessible.description
                Keys.onReturnPressed: (event) => root._returnPressed(event)
                Keys.onEnterPressed: (event) => root._returnPressed(event)
                onTextChanged: {
                    if (!root.multiline)
                        return
                    root.text = area.text
                    root.edited()
                }
                onCursorRectangleChanged: {
                    if (area.cursorRectangle.y < scroller.contentY)
                        scroller.contentY = area.cursorRectangle.y
                    else if (area.cursorRectangle.y + area.cursorRectangle.height > scroller.contentY + scroller.height)
                        scroller.contentY = area.cursorRectangle.y + area.cursorRectangle.height - scroller.height
                }
            }
        }
        Text {
            objectName: "fieldPlaceholder"
            visible: root.text.length === 0 && (root.floated || root.label.length === 0)
            x: frame.textLeft
            y: root.multiline ? 16 : 0
            height: root.multiline ? implicitHeight : frame.height
            verticalAlignment: Text.AlignVCenter
            text: root.placeholderText
            textFormat: Text.PlainText
            font: Theme.bodyLarge
            color: Theme.onSurfaceVariant
        }
        // The label: inside the field while it is empty and unfocused, on the border otherwise.
        Rectangle {
            id: labelBox
            objectName: "fieldLabel"
            visible: root.label.length > 0
            x: root.floated ? 12 : frame.textLeft - 4
            y: root.floated ? -labelText.implicitHeight / 2 : (root.multiline ? 16 : (frame.height - labelText.implicitHeight) / 2)
            width: labelText.implicitWidth + 8
            height: labelText.implicitHeight
            color: root.floated ? root.labelBackground : "transparent"
            Text {
                id: labelText
                x: 4
                text: root.label
                textFormat: Text.PlainText
                font.family: Theme.bodyLarge.family
                font.pixelSize: root.floated ? 12 : Theme.bodyLarge.pixelSize
                color: root.floated ? root.accent : Theme.onSurfaceVariant
            }
            // A press on the resting label focuses the field.
            MouseArea { anchors.fill: parent; enabled: !root.floated; onClicked: root.input.forceActiveFocus() }
        }
        IconButton {
            objectName: "obscureToggle"
            visible: root.obscurable
            x: frame.width - width - 8
            y: (frame.height - height) / 2
            iconCode: root.obscured ? 0xF4A1 : 0xF4A0
            iconColor: Theme.primary
            focusPolicy: Qt.TabFocus
            label: root.obscured ? qsTr("Show password") : qsTr("Hide password")
            onClicked: root.obscured = !root.obscured
        }
    }
    Text {
        id: supporting
        objectName: "fieldSupporting"
        visible: supporting.text.length > 0
        y: frame.height + 4
        x: 16
        width: root.width - 32
        text: root.hasError ? root.errorText : root.helperText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodySmall
        color: root.hasError ? Theme.error : Theme.onSurfaceVariant
        Accessible.role: root.hasError ? Accessible.AlertMessage : Accessible.StaticText
        Accessible.name: supporting.text
    }
}
