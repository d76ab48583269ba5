import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// The editor's scroll bars: 8 thick, corners of 2, shown while needed, and draggable.
ScrollBar {
    id: root
    policy: ScrollBar.AsNeeded
    interactive: true
    minimumSize: 0.02
    padding: 0
    // Shown only while the content is larger than the view.
    visible: root.size < 1.0
    implicitWidth: root.orientation === Qt.Vertical ? 8 : 100
    implicitHeight: root.orientation === Qt.Vertical ? 100 : 8
    contentItem: Rectangle {
        objectName: "editorScrollThumb"
        implicitWidth: 8
        implicitHeight: 8
        radius: 2
        color: root.pressed ? Theme.fixed.black50 : Theme.fixed.black30
    }
}
