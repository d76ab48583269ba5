import QtQuick
import Orvane.Widgets

// The round check badge of selected cards.
Rectangle {
    implicitWidth: 24
    implicitHeight: 24
    radius: width / 2
    color: Theme.inversePrimary
    MaterialIcon {
        anchors.centerIn: parent
        code: 0xe156
        size: 16
        color: Theme.onSurface
    }
}
