import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects

// A rounded surface filled with a two-stop gradient running from its top-left to its
// bottom-right corner.
Item {
    id: root
    property real radius: 0
    property color startColor: "transparent"
    property color endColor: "transparent"
    property real startStop: 0
    property real endStop: 1

    // The software renderer (no GPU) draws no shader effects: there a path filled with the same
    // gradient takes the effect's place. On a GPU the effect stays, for its smooth edges; until
    // the window knows its renderer, the path is shown.
    readonly property bool shaderEffects: root.GraphicsInfo.api !== GraphicsInfo.Software
                                          && root.GraphicsInfo.api !== GraphicsInfo.Unknown
    readonly property real cornerRadius: Math.max(0, Math.min(root.radius, root.width / 2, root.height / 2))

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: root.radius
        visible: false
    }
    Effects.LinearGradient {
        anchors.fill: parent
        visible: root.shaderEffects
        source: shape
        start: Qt.point(0, 0)
        end: Qt.point(width, height)
        gradient: Gradient {
            GradientStop { position: root.startStop; color: root.startColor }
            GradientStop { position: root.endStop; color: root.endColor }
        }
    }
    Shape {
        objectName: "gradientPath"
        anchors.fill: parent
        visible: !root.shaderEffects
        antialiasing: true
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: root.width; y2: root.height
                GradientStop { position: root.startStop; color: root.startColor }
                GradientStop { position: root.endStop; color: root.endColor }
            }
            startX: root.cornerRadius; startY: 0
            PathLine { x: root.width - root.cornerRadius; y: 0 }
            PathArc { x: root.width; y: root.cornerRadius; radiusX: root.cornerRadius; radiusY: root.cornerRadius }
            PathLine { x: root.width; y: root.height - root.cornerRadius }
            PathArc { x: root.width - root.cornerRadius; y: root.height; radiusX: root.cornerRadius; radiusY: root.cornerRadius }
            PathLine { x: root.cornerRadius; y: root.height }
            PathArc { x: 0; y: root.height - root.cornerRadius; radiusX: root.cornerRadius; radiusY: root.cornerRadius }
            PathLine { x: 0; y: root.cornerRadius }
            PathArc { x: root.cornerRadius; y: 0; radiusX: root.cornerRadius; radiusY: root.cornerRadius }
        }
    }
}
