import QtQuick
import Qt5Compat.GraphicalEffects
import Orvane.Widgets

// The window's layer for dialogs and notices. Each dialog sits over a barrier of 38 % black that
// dismisses it on a tap, with what lies behind blurred (sigma 5); it fades and scales in over
// 150 ms and out over 75 ms.
Item {
    id: root
    property Item blurSource: null
    readonly property int openCount: dialogs.count
    anchors.fill: parent
    z: 1000

    Component.onCompleted: Dialogs.attachHost(root)
    Component.onDestruction: Dialogs.detachHost(root)

    ListModel { id: dialogs }

    Connections {
        target: Dialogs
        function onDialogRequested(pending: PendingResult, content: Component, properties: var) {
            root._open(pending, content, properties)
        }
        function onMessageRequested(pending: PendingResult, title: string, message: string, confirmText: string) {
            root._open(pending, messageComponent, { title: title, message: message, confirmText: confirmText })
        }
        function onNotifierRequested(text: string) {
            toastText.text = text
            toast.opacity = 1
            toastTimer.restart()
        }
    }

    Component {
        id: messageComponent
        MessageDialog {}
    }

    function _open(pending: PendingResult, content: Component, properties: var): void {
        const layer = layerComponent.createObject(root, { pending: pending })
        const dialog = content.createObject(layer.holder, properties)
        if (!dialog) {
            pending.dismiss()
            layer.destroy()
            return
        }
        layer.dialog = dialog
        if (dialog.closed)
            dialog.closed.connect(function(value) { layer.finish(true, value) })
        layer.show()
    }

    // The layer of the dialog on top, for tests and the back key.
    function topLayer(): Item {
        for (let i = root.children.length - 1; i >= 0; --i) {
            const c = root.children[i]
            if (c.objectName === "dialogLayer" && !c.closing)
                return c
        }
        return null
    }
    function dismissTop(): bool {
        const layer = root.topLayer()
        if (!layer)
            return false
        layer.finish(false, undefined)
        return true
    }

    Component {
        id: layerComponent
        Item {
            id: layer
            objectName: "dialogLayer"
            required property PendingResult pending
            property Item dialog: null
            property bool closing: false
            property alias holder: box
            anchors.fill: parent
            Keys.onEscapePressed: layer.finish(false, undefined)

            function show(): void { enter.start(); layer.forceActiveFocus() }
            function finish(chosen: bool, value: var): void {
                if (layer.closing)
                    return
                layer.closing = true
                if (chosen)
                    layer.pending.resolve(value)
                else
                    layer.pending.dismiss()
                leave.start()
            }

            ShaderEffectSource {
                id: snapshot
                anchors.fill: parent
                sourceItem: root.blurSource
                live: false
                visible: false
            }
            GaussianBlur {
                anchors.fill: parent
                visible: root.blurSource !== null
                source: snapshot
                deviation: 5
                radius: 12
                samples: 25
                opacity: scrim.opacity
            }
            Rectangle {
                id: scrim
                objectName: "barrier"
                anchors.fill: parent
                color: "#61000000"
                opacity: 0
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Dismiss")
                MouseArea {
                    anchors.fill: parent
                    onClicked: layer.finish(false, undefined)
                }
            }
            Item {
                id: box
                anchors.centerIn: parent
                width: childrenRect.width
                height: childrenRect.height
                opacity: 0
                scale: 0.8
            }
            ParallelAnimation {
                id: enter
                NumberAnimation { target: scrim; property: "opacity"; to: 1; duration: 150 }
                NumberAnimation { target: box; property: "opacity"; to: 1; duration: 45 }
                NumberAnimation { target: box; property: "scale"; to: 1; duration: 150; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                id: leave
                ParallelAnimation {
                    NumberAnimation { target: scrim; property: "opacity"; to: 0; duration: 75 }
                    NumberAnimation { target: box; property: "opacity"; to: 0; duration: 75 }
                }
                ScriptAction { script: layer.destroy() }
            }
        }
    }

    Rectangle {
        id: toast
        objectName: "notifier"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        width: Math.min(root.width - 32, toastText.implicitWidth + 32)
        height: toastText.implicitHeight + 24
        radius: 8
        color: Theme.inverseSurface
        opacity: 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Text {
            id: toastText
            anchors.centerIn: parent
            width: parent.width - 32
            wrapMode: Text.Wrap
            color: Theme.onInverseSurface
            font: Theme.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: toastText.text
        }
        Timer { id: toastTimer; interval: 3000; onTriggered: toast.opacity = 0 }
    }
}
