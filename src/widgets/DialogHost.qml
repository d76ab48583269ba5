pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets

// The window's layer for dialogs and notices. Each dialog sits over a barrier of 38 % black that
// dismisses it on a tap, with what lies behind blurred (sigma 5); it fades and scales in over
// 150 ms and out over 75 ms.
Item {
    id: root
    property Item blurSource: null
    readonly property int openCount: dialogs.count
    property var _lastContent: null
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
        function onMessageRequested(pending: PendingResult, title: string, message: string, confirmText: string,
                                    richText: bool) {
            root._open(pending, messageComponent, { title: title, message: message, confirmText: confirmText,
                                                    richText: richText })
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

    // Layers are reached by their functions at run time; this Qt version's compiled casts to
    // QML-defined types do not hold.
    function _dyn(o: var): var { return o }
    function _open(pending: PendingResult, content: Component, properties: var): void {
        const layer = root._dyn(layerComponent.createObject(root, { pending: pending }))
        const dialog = content.createObject(layer.holder, properties) as Item
        if (!dialog) {
            pending.dismiss()
            layer.destroy()
            return
        }
        layer.dialog = dialog
        // Any content may close its dialog through a `closed(value)` signal; it is looked up
        // at run time because the content's type is the caller's.
        root._lastContent = dialog
        const content_ = root._lastContent
        if (content_.closed)
            content_.closed.connect(function(value) { layer.finish(true, value) })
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
        root._dyn(layer).finish(false, undefined)
        return true
    }

    Component {
        id: layerComponent
        DialogLayer { blurSource: root.blurSource }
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
