import QtQuick
import Orvane.Widgets

// One dialog of the DialogHost: a barrier of 38 % black that dismisses it on a tap, with what
// lies behind blurred (sigma 5) when there is a blur source, the sheets under it as the page; the
// dialog fades and scales in over 150 ms and out over 75 ms. A dialog that is not dismissible ignores the barrier and Escape;
// its handle (the pending result) closes it whatever it is. The window is darkened once, under
// the topmost layer: a dialog over this one takes this barrier's place as it comes in. It is a
// focus scope: the dialog's field that asks for the focus has the typing once the dialog opens.
FocusScope {
    id: layer
    objectName: "dialogLayer"
    required property PendingResult pending
    property Item blurSource: null
    property Item dialog: null
    property bool closing: false
    property bool dismissible: true
    property alias holder: box
    readonly property Item surface: box
    // What held the keys when the dialog opened: it gets them back when the dialog closes.
    property Item returnFocus: null
    // How far this barrier has come in, and how far a layer above has taken the darkening over
    // (the window's LayerStack sets it).
    property real barrierLevel: 0
    property real coverLevel: 0
    anchors.fill: parent
    Keys.onEscapePressed: layer.dismiss()
    // What lies below is out of the screen reader's reach while it is open.
    ModalCover { active: !layer.closing }

    Connections {
        target: layer.pending
        function onCloseRequested(chosen: bool, value: var) { layer.finish(chosen, value) }
    }

    function show(): void { enter.start(); layer.forceActiveFocus() }
    // The barrier, Escape and the back key.
    function dismiss(): bool {
        if (!layer.dismissible)
            return false
        layer.finish(false, undefined)
        return true
    }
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

    LayerBackdrop {
        owner: layer
        page: layer.blurSource
        opacity: layer.barrierLevel
    }
    Rectangle {
        id: scrim
        objectName: "barrier"
        anchors.fill: parent
        color: "#61000000"
        opacity: layer.barrierLevel * (1 - layer.coverLevel)
        Accessible.role: Accessible.Button
        Accessible.name: KitText.dismiss
        MouseArea {
            anchors.fill: parent
            onClicked: layer.dismiss()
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
        NumberAnimation { target: layer; property: "barrierLevel"; to: 1; duration: 150 }
        NumberAnimation { target: box; property: "opacity"; to: 1; duration: 45 }
        NumberAnimation { target: box; property: "scale"; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: leave
        ParallelAnimation {
            NumberAnimation { target: layer; property: "barrierLevel"; to: 0; duration: 75 }
            NumberAnimation { target: box; property: "opacity"; to: 0; duration: 75 }
        }
        ScriptAction { script: layer.destroy() }
    }
}
