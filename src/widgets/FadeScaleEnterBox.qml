import QtQuick
import Orvane.Widgets

// Plays a one-time fade-and-scale entrance (300 ms) when first shown; new content later does
// not replay it.
Item {
    id: root
    default property alias content: holder.data
    property real progress: 0
    readonly property real eased: KitEnvironment.cubic(0.42, 0.0, 0.58, 1.0, root.progress)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: root.opacityAt(root.eased)
        scale: root.scaleAt(root.eased)
    }
    NumberAnimation { id: entrance; target: root; property: "progress"; from: 0; to: 1; duration: 300 }
    Component.onCompleted: entrance.start()

    // The entrance at animation value a: opacity ramps over the first 30 %, the scale goes
    // from 0.7 to 1 through the deceleration curve.
    function opacityAt(a: real): real { return Math.min(a / 0.3, 1) }
    function scaleAt(a: real): real { return 0.7 + 0.3 * KitEnvironment.cubic(0.0, 0.0, 0.2, 1.0, a) }
}
