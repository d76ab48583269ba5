import QtQuick
import Orvane.Widgets

// A page pushed while a sheet is open: it stands above that sheet, filling the window. At
// mobile width it slides in from the trailing edge over 500 ms (out over 250 ms); wider, it
// fades over 200 ms.
Item {
    id: layer
    objectName: "pageLayer"
    required property PendingResult pending
    required property bool slide
    property Item page: null
    property alias surface: surfaceRect
    // The page has the keys while this layer is on top.
    readonly property Item focusTarget: layer.page
    property real progress: 0
    property bool closing: false
    anchors.fill: parent
    // What lies below is out of the screen reader's reach while it is open.
    ModalCover { active: !layer.closing }

    function open(): void { openAnim.start() }
    function finish(chosen: bool, value: var): void {
        if (layer.closing)
            return
        layer.closing = true
        if (chosen) layer.pending.resolve(value); else layer.pending.dismiss()
        openAnim.stop()
        closeAnim.start()
    }

    Rectangle {
        id: surfaceRect
        objectName: "pageLayerSurface"
        width: layer.width
        height: layer.height
        x: layer.slide ? layer.width * (1 - layer.progress) : 0
        opacity: layer.slide ? 1 : layer.progress
        color: Theme.surface
        // Taps stay on the page.
        MouseArea { objectName: "pageBlocker"; anchors.fill: parent }
        onChildrenChanged: {
            for (let i = 0; i < surfaceRect.children.length; ++i) {
                const child = surfaceRect.children[i]
                if (child.objectName !== "pageBlocker")
                    child.anchors.fill = surfaceRect
            }
        }
    }
    NumberAnimation {
        id: openAnim
        target: layer; property: "progress"; to: 1
        duration: Theme.animated ? (layer.slide ? 500 : 200) : 0
        easing.type: layer.slide ? Easing.BezierSpline : Easing.Linear
        easing.bezierCurve: [0.056, 0.024, 0.108, 0.3085, 0.198, 0.541, 0.3655, 1.0, 0.5465, 0.989, 1, 1]
    }
    SequentialAnimation {
        id: closeAnim
        NumberAnimation {
            target: layer; property: "progress"; to: 0
            duration: Theme.animated ? (layer.slide ? 250 : 200) : 0
            easing.type: layer.slide ? Easing.BezierSpline : Easing.Linear
            easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1, 1]
        }
        ScriptAction { script: layer.destroy() }
    }
}
