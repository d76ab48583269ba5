import QtQuick
import Qt5Compat.GraphicalEffects

// A rounded surface filled with a two-stop gradient running from its top-left to its
// bottom-right corner.
Item {
    id: root
    property real radius: 0
    property color startColor: "transparent"
    property color endColor: "transparent"
    property real startStop: 0
    property real endStop: 1

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: root.radius
        visible: false
    }
    LinearGradient {
        anchors.fill: parent
        source: shape
        start: Qt.point(0, 0)
        end: Qt.point(width, height)
        gradient: Gradient {
            GradientStop { position: root.startStop; color: root.startColor }
            GradientStop { position: root.endStop; color: root.endColor }
        }
    }
}
