import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A scrollbar that is always shown with its track, 8 thick with round ends; the thumb can be
// dragged and the track clicked. Attach it to a list: `ScrollBar.vertical: CommonScrollBar {}`.
ScrollBar {
    id: root
    policy: ScrollBar.AlwaysOn
    interactive: true
    minimumSize: 0.05
    padding: 0
    implicitWidth: root.orientation === Qt.Vertical ? 8 : 100
    implicitHeight: root.orientation === Qt.Vertical ? 100 : 8

    background: Rectangle {
        objectName: "scrollTrack"
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: Theme.toSoft(Theme.onSurface)
    }
    contentItem: Rectangle {
        objectName: "scrollThumb"
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: root.pressed ? Theme.toLight(Theme.onSurfaceVariant) : Theme.toLighter(Theme.onSurfaceVariant)
    }
}
