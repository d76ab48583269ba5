import QtQuick
import Orvane.Widgets

// Swaps its content with the fade pattern anchored at the bottom right (300 ms, linear): the
// old content fades out while the new one fades in and grows from 80 %. The same component
// set again is no change and starts nothing.
Item {
    id: root
    property Component content
    property int duration: 300
    readonly property Item item: loader.item
    readonly property bool running: enter.running || leave.running

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    property Component _shown: null
    onContentChanged: {
        if (root.content === root._shown)
            return
        root._shown = root.content
        ghost.sourceComponent = loader.sourceComponent
        loader.sourceComponent = root.content
        enter.restart()
        leave.restart()
    }

    KitLoader {
        id: ghost
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        transformOrigin: Item.BottomRight
    }
    KitLoader {
        id: loader
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        transformOrigin: Item.BottomRight
    }
    ParallelAnimation {
        id: enter
        NumberAnimation { target: loader; property: "opacity"; from: 0; to: 1; duration: root.duration * 0.3 }
        NumberAnimation { target: loader; property: "scale"; from: 0.8; to: 1; duration: root.duration; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: leave
        NumberAnimation { target: ghost; property: "opacity"; from: 1; to: 0; duration: root.duration }
        PropertyAction { target: ghost; property: "sourceComponent"; value: null }
    }
}
