import QtQuick
import Orvane.Screens.Client

// One start button, made when `made` turns true, at the bottom right as the scaffold places it.
Item {
    id: root
    width: 1200
    height: 200
    property bool made: false
    readonly property Item button: loader.item
    Loader {
        id: loader
        anchors { right: parent.right; bottom: parent.bottom; margins: 16 }
        active: root.made
        sourceComponent: Component { StartButton {} }
    }
}
