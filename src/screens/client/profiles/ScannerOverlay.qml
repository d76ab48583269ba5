import QtQuick
import QtQuick.Shapes
import Orvane.Widgets

// Darkens the page outside the scan window with black at half opacity and outlines the window
// in white (stroke 4, corners 12).
Item {
    id: root
    objectName: "scannerOverlay"
    property rect scanWindow
    readonly property real radius: 12

    Shape {
        anchors.fill: parent
        ShapePath {
            fillColor: Theme.fixed.black50
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
            PathMove { x: root.scanWindow.x + root.radius; y: root.scanWindow.y }
            PathLine { x: root.scanWindow.x + root.scanWindow.width - root.radius; y: root.scanWindow.y }
            PathArc { x: root.scanWindow.x + root.scanWindow.width; y: root.scanWindow.y + root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.scanWindow.x + root.scanWindow.width; y: root.scanWindow.y + root.scanWindow.height - root.radius }
            PathArc { x: root.scanWindow.x + root.scanWindow.width - root.radius; y: root.scanWindow.y + root.scanWindow.height; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.scanWindow.x + root.radius; y: root.scanWindow.y + root.scanWindow.height }
            PathArc { x: root.scanWindow.x; y: root.scanWindow.y + root.scanWindow.height - root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.scanWindow.x; y: root.scanWindow.y + root.radius }
            PathArc { x: root.scanWindow.x + root.radius; y: root.scanWindow.y; radiusX: root.radius; radiusY: root.radius }
        }
    }
    Rectangle {
        objectName: "scanWindowOutline"
        x: root.scanWindow.x
        y: root.scanWindow.y
        width: root.scanWindow.width
        height: root.scanWindow.height
        radius: root.radius
        color: "transparent"
        border.width: 4
        border.color: "white"
    }
}
