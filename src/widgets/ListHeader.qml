import QtQuick
import Orvane.Widgets

Item {
    id: root
    required property string title
    implicitHeight: label.implicitHeight + 24
    implicitWidth: label.implicitWidth + 32
    Text {
        id: label
        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        text: root.title
        textFormat: Text.PlainText
        font: Theme.labelLarge
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: root.title
    }
}
