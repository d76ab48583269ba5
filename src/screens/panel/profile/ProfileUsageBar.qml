import QtQuick
import Orvane.Widgets

// The traffic bar: 6 high, corners of 4, the used share in its colour band on the
// surface-variant track.
Rectangle {
    id: root
    objectName: "usageBar"
    property real progress: 0
    property string tone: "primary"
    readonly property color fill: root.tone === "error" ? Theme.error
                                  : root.tone === "orange" ? Qt.rgba(251 / 255, 140 / 255, 0, 1) : Theme.primary
    implicitHeight: 6
    radius: 4
    color: Theme.surfaceVariant
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: Math.round(root.progress * 100) + " %"
    Rectangle {
        objectName: "usageFill"
        width: root.width * Math.max(0, Math.min(1, root.progress))
        height: root.height
        radius: 4
        color: root.fill
    }
}
