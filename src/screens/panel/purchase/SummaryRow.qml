import QtQuick
import QtQuick.Layouts
import Orvane.Widgets

// A label on the left and its value on the right, as the purchase pages' summary cards show them.
RowLayout {
    id: root
    property string label
    property string value
    property string valueName
    property color valueColor: Theme.onSurface
    property color labelColor: Theme.onSurface
    property bool struck: false
    property bool large: false
    property bool bold: true
    Layout.fillWidth: true
    spacing: 8
    Text {
        Layout.fillWidth: true
        text: root.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: root.large ? Theme.titleMedium.pixelSize : Theme.bodyMedium.pixelSize
        font.weight: root.large ? Font.Bold : Font.Normal
        color: root.labelColor
    }
    Text {
        objectName: root.valueName
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: root.large ? Theme.titleMedium.pixelSize : Theme.bodyMedium.pixelSize
        font.weight: root.struck || !root.bold ? Font.Normal : Font.Bold
        font.strikeout: root.struck
        color: root.struck ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.7) : root.valueColor
        Accessible.role: Accessible.StaticText
        Accessible.name: root.label + " " + text
    }
}
