pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets

// The layer a CommonPopupBox opens: an invisible barrier that closes it on a tap, and the pop-up
// placed with its right edge at the anchor (the target's top-left corner moved by 48, 12), kept
// 16 inside the right and bottom edges and never past the left or top edge. It comes in over
// 150 ms with a fade from 10 %, a scale from 80 % about its top-right corner and a 10-pixel
// drop, and goes out the same way. It tells its opener when it starts closing and when it has
// gone, and closes by itself when the opener goes first.
Item {
    id: route
    objectName: "popupRoute"
    required property Component popup
    required property string barrierLabel
    // The target's top-left corner in this layer's coordinates.
    property point targetOffset: Qt.point(0, 0)
    property real progress: 0
    property bool closing: false
    readonly property real eased: KitEnvironment.cubic(0.42, 0.0, 1.0, 1.0, route.progress)
    readonly property point anchorPoint: Qt.point(route.targetOffset.x + 48, route.targetOffset.y + 12)
    readonly property point position: KitEnvironment.popupPosition(route.anchorPoint,
                                                                   Qt.size(route.width, route.height),
                                                                   Qt.size(box.width, box.height))
    readonly property Item popupItem: content.item
    // The CommonPopupBox that opened it; null once that box is gone.
    property Item opener: null
    property bool _opened: false
    signal closed()

    anchors.fill: parent
    z: 900

    function _dyn(o: var): var { return o }
    // The opener's route while it is still this one.
    function _ownOpener(): var {
        const box = route._dyn(route.opener)
        return box && box.route === route ? box : null
    }
    function open(): void {
        route._opened = true
        openAnim.start()
    }
    function close(): void {
        if (route.closing)
            return
        route.closing = true
        const box = route._ownOpener()
        if (box)
            box.isOpen = false
        openAnim.stop()
        closeAnim.start()
    }
    function _finish(): void {
        const box = route._ownOpener()
        if (box)
            box.route = null
        route.closed()
        route.destroy()
    }
    onOpenerChanged: if (route.opener === null && route._opened) route.close()

    MouseArea {
        objectName: "popupBarrier"
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: route.barrierLabel
        onClicked: route.close()
    }

    // The pop-up at its own size, cut to the area when it is larger.
    Item {
        id: box
        objectName: "popupContent"
        x: route.position.x
        y: route.position.y
        width: Math.min(content.width, route.width)
        height: Math.min(content.height, route.height)
        clip: content.width > route.width || content.height > route.height
        opacity: 0.1 + 0.9 * route.eased
        transform: [
            Translate { y: -10 * (1 - route.eased) },
            Scale {
                origin.x: box.width
                origin.y: 0
                xScale: 0.8 + 0.2 * route.eased
                yScale: 0.8 + 0.2 * route.eased
            }
        ]
        // Taps on the pop-up stay on it.
        MouseArea { anchors.fill: parent }
        KitLoader {
            id: content
            sourceComponent: route.popup
        }
    }

    NumberAnimation { id: openAnim; target: route; property: "progress"; to: 1; duration: 150 }
    SequentialAnimation {
        id: closeAnim
        NumberAnimation { target: route; property: "progress"; to: 0; duration: 150 }
        ScriptAction { script: route._finish() }
    }
}
