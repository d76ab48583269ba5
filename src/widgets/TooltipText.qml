import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// One line of text that shows its whole text in a tooltip above it when it does not fit.
Text {
    id: root
    readonly property bool overflowing: width < Measure.computeTextSize(root.text, root.font, 1, -1).width
    elide: Text.ElideRight
    textFormat: Text.PlainText
    maximumLineCount: 1
    Accessible.name: root.text

    HoverHandler { id: hover; enabled: root.overflowing }
    ToolTip {
        visible: hover.hovered && root.overflowing
        text: root.text
        y: -height - 4
    }
}
