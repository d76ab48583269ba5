import QtQuick
import QtQuick.Window
import Orvane.Widgets
import Orvane.Shell

// The window's own title strip where the system title bar is hidden: dragging it moves the
// window, a double tap maximises or restores. The flag is the strip's own belief: maximising by
// other means does not update it.
Rectangle {
    id: root
    objectName: "windowHeader"
    property bool maximized: false
    height: Shell.headerHeight
    color: Theme.surface

    Component.onCompleted: root.maximized = root.Window.window !== null
                                             && root.Window.window.visibility === Window.Maximized

    Rectangle {
        anchors.fill: parent
        color: Theme.toSoft(Theme.secondary)
    }
    Text {
        anchors.centerIn: parent
        text: "Orvane"
        font: Theme.titleSmall
        color: Theme.onSurface
        Accessible.role: Accessible.TitleBar
        Accessible.name: "Orvane"
    }
    DragHandler {
        target: null
        onActiveChanged: if (active && root.Window.window) root.Window.window.startSystemMove()
    }
    TapHandler {
        onDoubleTapped: {
            root.maximized = !root.maximized
            const w = root.Window.window
            if (!w)
                return
            if (root.maximized)
                w.showMaximized()
            else
                w.showNormal()
        }
    }
}
