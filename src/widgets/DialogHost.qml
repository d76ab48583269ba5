pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// The window's layer for dialogs. Its stage lives in the window's overlay above
// pages, sheets and the snack bar. Each dialog sits over a barrier of 38 % black that dismisses
// it on a tap unless it is not dismissible, with what lies behind blurred (sigma 5); it fades
// and scales in over 150 ms and out over 75 ms. A dialog is closed by its own buttons, by its
// handle or by the barrier: never by whatever happens to be on top.
Item {
    id: root
    property Item blurSource: null
    property int openCount: 0
    property var _lastContent: null
    anchors.fill: parent
    z: 1000

    Component.onCompleted: Dialogs.attachHost(root)
    Component.onDestruction: Dialogs.detachHost(root)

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
        function onProgressRequested(pending: PendingResult, message: string) {
            root._open(pending, progressComponent, { message: message })
        }
        function onTimedMessageRequested(pending: PendingResult, message: string, iconCode: int) {
            root._open(pending, timedComponent, { message: message, iconCode: iconCode })
        }
        function onUpdateRequested(pending: PendingResult, properties: var) {
            root._update(pending, properties)
        }
    }

    Component {
        id: messageComponent
        MessageDialog {}
    }
    Component {
        id: progressComponent
        ProgressDialog {}
    }
    Component {
        id: timedComponent
        TimedMessageDialog {}
    }

    // Layers are reached by their functions at run time; this Qt version's compiled casts to
    // QML-defined types do not hold.
    function _dyn(o: var): var { return o }
    // The window's layers: each dialog joins them, over the sheets.
    function _stack(): LayerStack { return root.LayerStack.stack }
    function _open(pending: PendingResult, content: Component, properties: var): void {
        const layer = root._dyn(layerComponent.createObject(stage, { pending: pending,
                                                                    returnFocus: root.Window.activeFocusItem }))
        const dialog = content.createObject(layer.holder, properties) as Item
        if (!dialog) {
            pending.dismiss()
            layer.destroy()
            return
        }
        layer.dialog = dialog
        // Any content may close its dialog through a `closed(value)` signal and refuse the
        // barrier through `dismissible`; both are looked up at run time because the content's
        // type is the caller's.
        root._lastContent = dialog
        const content_ = root._lastContent
        if (content_.closed)
            content_.closed.connect(function(value) { layer.finish(true, value) })
        layer.dismissible = content_.dismissible !== false
        const stack = root._stack()
        if (stack)
            stack.add(layer)
        layer.closingChanged.connect(root._recount)
        root._recount()
        layer.show()
    }
    function _layers(): var {
        const out = []
        for (let i = 0; i < stage.children.length; ++i) {
            const c = stage.children[i]
            if (c.objectName === "dialogLayer" && !root._dyn(c).closing)
                out.push(c)
        }
        return out
    }
    function _recount(): void {
        const open = root._layers()
        root.openCount = open.length
        // Keys go to the dialog now on top; when the last one closes, back to what lies under it.
        if (open.length > 0)
            open[open.length - 1].forceActiveFocus()
        else
            root._giveFocusBack()
    }
    function _within(item: Item, layer: Item): bool {
        for (let it = item; it; it = it.parent)
            if (it === layer)
                return true
        return false
    }
    // After the last dialog has closed with the keys (or with none held): to what held them when
    // the first of them opened, when that is still in the layer on top of the window, else to
    // that layer.
    function _giveFocusBack(): void {
        const focused = root.Window.activeFocusItem
        let leaving = null
        for (let i = 0; i < stage.children.length; ++i) {
            const c = root._dyn(stage.children[i])
            if (c.objectName === "dialogLayer" && (focused === null || root._within(focused, c)))
                leaving = c
        }
        if (focused !== null && leaving === null)
            return
        const stack = root._stack()
        if (stack)
            stack.focusTop(leaving ? leaving.returnFocus : null)
    }
    function _update(pending: PendingResult, properties: var): void {
        const open = root._layers()
        for (let i = 0; i < open.length; ++i) {
            const layer = root._dyn(open[i])
            if (layer.pending !== pending)
                continue
            const dialog = root._dyn(layer.dialog)
            for (const key in properties)
                dialog[key] = properties[key]
            layer.dismissible = dialog.dismissible !== false
        }
    }

    // The layer of the dialog on top, for tests and the back key.
    function topLayer(): Item {
        const open = root._layers()
        return open.length > 0 ? open[open.length - 1] : null
    }
    // The back key: dismisses the dialog on top when it may be dismissed.
    function dismissTop(): bool {
        const layer = root.topLayer()
        return layer ? root._dyn(layer).dismiss() : false
    }
    function closeAll(): void {
        const open = root._layers()
        for (let i = open.length - 1; i >= 0; --i)
            root._dyn(open[i]).finish(false, undefined)
    }

    Component {
        id: layerComponent
        DialogLayer {
            blurSource: root.blurSource
        }
    }

    Item {
        id: stage
        objectName: "dialogStage"
        parent: root.Overlay.overlay ? root.Overlay.overlay as Item : root
        anchors.fill: parent
        z: 1000
    }
}
