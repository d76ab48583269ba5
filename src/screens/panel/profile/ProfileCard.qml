import QtQuick
import Qt5Compat.GraphicalEffects
import Orvane.Widgets

// An elevated card of the account page: the low surface container with a soft shadow beneath.
Item {
    id: root
    default property alias content: holder.data
    property real padding: 0
    implicitHeight: holder.childrenRect.height + 2 * root.padding

    RectangularGlow {
        anchors.fill: surface
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        glowRadius: 3
        spread: 0.1
        cornerRadius: surface.radius + glowRadius
        color: Theme.fixed.black15
    }
    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 12
        color: Theme.surfaceContainerLow
    }
    Item {
        id: holder
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        height: holder.childrenRect.height
    }
}
