import QtQuick
import Orvane.Widgets

// A small turning arc for work in progress, drawn at any size with a stroke of `lineWidth`
// (the controls' busy indicator shrinks to a dot at the sizes of a delay cell or a status line).
Item {
    id: root
    property color color: Theme.primary
    property real lineWidth: 2
    property bool running: true

    implicitWidth: 20
    implicitHeight: 20
    Accessible.role: Accessible.Animation

    onColorChanged: arc.requestPaint()
    onLineWidthChanged: arc.requestPaint()

    Canvas {
        id: arc
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const radius = Math.min(width, height) / 2 - root.lineWidth / 2
            if (radius <= 0)
                return
            ctx.strokeStyle = root.color
            ctx.lineWidth = root.lineWidth
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, radius, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: root.running && root.visible
        }
    }
}
