import QtQuick

// A small indeterminate spinner drawn in any colour (the sign-in buttons use white).
Item {
    id: root
    property color color: "white"
    property real strokeWidth: 2
    implicitWidth: 24
    implicitHeight: 24

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = root.color
            ctx.lineWidth = root.strokeWidth
            ctx.lineCap = "round"
            ctx.beginPath()
            const r = Math.min(width, height) / 2 - root.strokeWidth
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: root.visible
        }
    }
    onColorChanged: arc.requestPaint()
}
