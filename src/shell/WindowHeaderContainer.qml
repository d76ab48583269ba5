import QtQuick
import Orvane.Shell

// Above every page: nothing on systems that keep their title bar; otherwise a blank strip of
// the header's height over the page, and the header on top at the window's top edge.
Item {
    id: root
    objectName: "windowHeaderContainer"
    default property alias page: holder.data
    readonly property bool headerShown: Shell.showHeader

    Item {
        id: holder
        objectName: "pageArea"
        x: 0
        y: root.headerShown ? Shell.headerHeight : 0
        width: root.width
        height: root.height - y
    }
    Loader {
        active: root.headerShown
        width: root.width
        sourceComponent: WindowHeader {}
    }
}
