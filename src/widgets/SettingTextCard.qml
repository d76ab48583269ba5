import QtQuick
import Orvane.Widgets

CommonCard {
    id: root
    property string label
    accessibleName: root.label
    Text {
        padding: 12
        text: root.label
        textFormat: Text.PlainText
        font: Theme.bodyMedium
        color: Theme.onSurface
    }
}
