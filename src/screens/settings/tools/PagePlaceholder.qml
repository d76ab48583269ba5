import QtQuick
import Orvane.Widgets

// Stands in for a page this program does not contain yet; it names the page.
Item {
    id: root
    required property string pageName
    objectName: "pagePlaceholder"
    Text {
        anchors.centerIn: parent
        text: root.pageName
        textFormat: Text.PlainText
        font: Theme.titleMedium
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: root.pageName
    }
}
