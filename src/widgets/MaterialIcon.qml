import QtQuick
import Orvane.Widgets

// One icon of the Material Icons font, named by the toolkit's code point. A code point the
// table lacks shows a boxed question mark in the error colour, so it cannot pass unnoticed.
Item {
    id: root
    property int code: 0
    property real size: 24
    property color color: Theme.onSurfaceVariant
    // Turned over left to right (glyphs that point along the reading direction).
    property bool mirrored: false
    readonly property bool known: Icons.known(root.code)

    implicitWidth: root.size
    implicitHeight: root.size
    Accessible.role: Accessible.Graphic
    Accessible.name: root.known ? Icons.name(root.code) : "?"

    Text {
        id: glyph
        anchors.centerIn: parent
        transform: Scale { origin.x: glyph.width / 2; xScale: root.mirrored ? -1 : 1 }
        visible: root.known
        text: Icons.glyph(root.code)
        color: root.color
        font.family: Theme.iconFamily
        font.pixelSize: root.size
        renderType: Text.QtRendering
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.known
        color: "transparent"
        border.color: Theme.error
        border.width: 1
        radius: 2
        Text {
            anchors.centerIn: parent
            text: "?"
            color: Theme.error
            font.pixelSize: root.size * 0.7
        }
    }
}
