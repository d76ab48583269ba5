pragma ComponentBehavior: Bound
import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The recorder: while it is open every key goes to it and the global keys are released; it
// shows the last key pressed with the modifiers held then. Remove and Confirm close it first,
// then store (or say why not).
CommonDialog {
    id: root
    objectName: "hotKeyRecorder"
    property int action: 0
    title: recording.title

    HotKeyRecorderModel {
        id: recording
        action: root.action
    }
    Component.onCompleted: recording.start()
    Component.onDestruction: recording.stop()

    Item {
        width: 300
        implicitHeight: recording.hasKey ? caps.implicitHeight : hint.implicitHeight
        Text {
            id: hint
            objectName: "pressKeyboard"
            visible: !recording.hasKey
            width: parent.width
            text: L10n.pressKeyboard
            textFormat: Text.PlainText
            font: Theme.titleMedium
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }
        Flow {
            id: caps
            visible: recording.hasKey
            width: parent.width
            spacing: 8
            Repeater {
                model: recording.modifierLabels
                delegate: KeyboardKeyBox {
                    required property string modelData
                    label: modelData
                }
            }
            Text {
                visible: recording.modifierLabels.length > 0
                height: 46
                verticalAlignment: Text.AlignVCenter
                text: "+"
                textFormat: Text.PlainText
                font: Theme.titleMedium
                color: Theme.onSurface
            }
            KeyboardKeyBox {
                objectName: "keyCap"
                label: recording.keyLabel
            }
        }
    }

    actions: [
        TextButton {
            objectName: "removeHotKey"
            text: L10n.remove
            onClicked: {
                root.closeWith(false)
                recording.remove()
            }
        },
        Item { implicitWidth: 4 },
        TextButton {
            objectName: "confirmHotKey"
            text: L10n.confirm
            onClicked: {
                root.closeWith(true)
                recording.confirm()
            }
        }
    ]
}
