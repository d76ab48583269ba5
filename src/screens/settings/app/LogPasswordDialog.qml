import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The log access code: Confirm only with text; a wrong code shows the error row and keeps the
// text; any edit clears the error; there is no limit on attempts. Cancel closes with false.
Rectangle {
    id: root
    objectName: "logPasswordDialog"
    required property ApplicationSettingModel model
    property bool obscured: true
    property bool hasInput: field.text.length > 0
    property bool hasError: false
    readonly property bool dismissible: false
    signal closed(var value)
    function closeWith(value: var): void { root.closed(value) }

    function submit(): void {
        if (!root.hasInput)
            return
        if (root.model.submitAccessCode(field.text))
            root.closeWith(true)
        else
            root.hasError = true
    }
    function alpha(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    implicitWidth: (KitEnvironment.viewWidth > 768 ? 400 : Math.min(400, KitEnvironment.viewWidth - 80)) + 48
    implicitHeight: column.implicitHeight + 48
    radius: 20
    color: Theme.surface
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.logPasswordRequired
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        id: column
        anchors { fill: parent; margins: 24 }
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 32 + 32
            implicitHeight: 32 + 32
            radius: width / 2
            color: root.alpha(Theme.primaryContainer, 0.3)
            MaterialIcon { anchors.centerIn: parent; code: 0xE569; size: 32; color: Theme.primary }
        }
        Item { Layout.preferredHeight: 16 }
        Text {
            Layout.fillWidth: true
            text: L10n.logPasswordRequired
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.family: Theme.titleLarge.family
            font.pixelSize: Theme.titleLarge.pixelSize
            font.weight: 700
            color: Theme.onSurface
        }
        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.fillWidth: true
            text: L10n.pleaseInputLogPassword
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
        Item { Layout.preferredHeight: 24 }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56 + 8
            radius: 16
            color: root.alpha(Theme.surfaceContainerHighest, 0.5)
            border.width: root.hasError ? 2 : 1
            border.color: root.hasError ? Theme.error : root.alpha(Theme.outline, 0.2)
            Behavior on border.width { NumberAnimation { duration: 200 } }
            // A press anywhere on the box types into it.
            TapHandler { onTapped: field.forceActiveFocus() }
            RowLayout {
                anchors { fill: parent; leftMargin: 12; rightMargin: 4 }
                spacing: 8
                MaterialIcon { code: 0xE3B1; size: 24; color: root.hasError ? Theme.error : Theme.primary }
                // The label rests on the field's centre line while the field is empty and
                // unfocused, and moves above the typed text once it is not.
                ColumnLayout {
                    readonly property bool floated: field.text.length > 0 || field.activeFocus
                    id: labelled
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        objectName: "logPasswordLabel"
                        Layout.fillWidth: true
                        text: L10n.pleaseInputLogPassword
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: labelled.floated ? Theme.bodySmall : Theme.bodyLarge
                        color: root.hasError ? Theme.error : Theme.onSurfaceVariant
                    }
                    TextInput {
                        id: field
                        objectName: "logPasswordField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: labelled.floated ? implicitHeight : 0
                        focus: true
                        echoMode: root.obscured ? TextInput.Password : TextInput.Normal
                        font: Theme.bodyLarge
                        color: Theme.onSurface
                        clip: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: L10n.pleaseInputLogPassword
                        onTextChanged: root.hasError = false
                        onAccepted: root.submit()
                    }
                }
                IconButton {
                    objectName: "logPasswordEye"
                    iconCode: root.obscured ? 0xE6BD : 0xE6BE
                    iconColor: Theme.primary
                    label: L10n.action_view
                    onClicked: root.obscured = !root.obscured
                }
            }
        }
        Rectangle {
            objectName: "logPasswordError"
            visible: root.hasError
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            implicitWidth: errorRow.implicitWidth + 32
            implicitHeight: errorRow.implicitHeight + 16
            radius: 8
            color: root.alpha(Theme.errorContainer, 0.3)
            RowLayout {
                id: errorRow
                anchors.centerIn: parent
                width: Math.min(implicitWidth, column.width - 32)
                spacing: 8
                MaterialIcon { code: 0xE237; size: 16; color: Theme.error }
                Text {
                    Layout.fillWidth: true
                    text: L10n.logPasswordIncorrect
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodySmall
                    color: Theme.error
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
        }
        Item { Layout.preferredHeight: 32 }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            AbstractButton {
                id: cancelButton
                objectName: "logPasswordCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: cancelButton.implicitContentHeight + 32
                Accessible.role: Accessible.Button
                Accessible.name: L10n.cancel
                onClicked: root.closeWith(false)
                background: Rectangle {
                    radius: 12
                    color: cancelButton.pressed ? Theme.toSoft(Theme.onSurface) : "transparent"
                    border.width: 1
                    border.color: root.alpha(Theme.outline, 0.5)
                }
                contentItem: Text {
                    text: L10n.cancel
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: Theme.labelLarge.family
                    font.pixelSize: Theme.labelLarge.pixelSize
                    font.weight: 600
                    color: Theme.onSurfaceVariant
                }
            }
            AbstractButton {
                id: confirmButton
                objectName: "logPasswordConfirm"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: root.hasInput
                implicitHeight: confirmButton.implicitContentHeight + 32
                Accessible.role: Accessible.Button
                Accessible.name: L10n.confirm
                onClicked: root.submit()
                background: Rectangle {
                    radius: 12
                    color: confirmButton.enabled ? Theme.primary : Theme.surfaceContainerHighest
                }
                contentItem: Item {
                    implicitHeight: 20
                    RowLayout {
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            text: L10n.confirm
                            textFormat: Text.PlainText
                            font.family: Theme.labelLarge.family
                            font.pixelSize: Theme.labelLarge.pixelSize
                            font.weight: 700
                            font.letterSpacing: 0.5
                            color: confirmButton.enabled ? Theme.onPrimary : Theme.onSurfaceVariant
                        }
                        MaterialIcon {
                            code: 0xE092
                            size: 18
                            color: confirmButton.enabled ? Theme.onPrimary : Theme.onSurfaceVariant
                            rotation: confirmButton.mirrored ? 0 : 180
                        }
                    }
                }
            }
        }
    }
}
