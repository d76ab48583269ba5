import QtQuick
import Orvane.Widgets

// The small primary-tinted label of a notice's date, with its calendar glyph.
Rectangle {
    id: root
    property string date
    width: row.implicitWidth + 16
    height: row.implicitHeight + 8
    radius: 4
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        MaterialIcon { code: 0xF44A; size: 14; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: root.date
            textFormat: Text.PlainText
            font: Theme.labelSmall
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: root.date
        }
    }
}
