import QtQuick
import Orvane.Widgets

// Swaps its content with the fade-through pattern when `contentKey` changes (300 ms: the old
// content fades out over the first 35 %, then the new one fades in while growing from 92 %). A
// new component under the same key replaces the content in place, without a transition.
//
// Callers bind `contentKey` and `content` to the same state, and the two bindings change in no
// fixed order; so the box settles once both have been re-evaluated, and always ends showing the
// latest `content`, a change during a running swap included.
Item {
    id: root
    property Component content
    property string contentKey
    property int duration: 300
    readonly property Item item: current.item
    readonly property bool running: swap.running

    implicitWidth: current.implicitWidth
    implicitHeight: current.implicitHeight

    property string _shownKey
    property bool _ready: false

    function _settle(): void {
        if (!root._ready)
            return
        if (root.contentKey !== root._shownKey) {
            root._shownKey = root.contentKey
            outgoing.sourceComponent = current.sourceComponent
            outgoing.opacity = 1
            current.sourceComponent = root.content
            current.opacity = 0
            current.scale = 0.92
            swap.restart()
        } else if (current.sourceComponent !== root.content) {
            current.sourceComponent = root.content
        }
    }
    onContentKeyChanged: settle.restart()
    onContentChanged: settle.restart()
    Timer { id: settle; interval: 0; onTriggered: root._settle() }
    Component.onCompleted: {
        root._shownKey = root.contentKey
        current.sourceComponent = root.content
        root._ready = true
    }

    KitLoader {
        id: outgoing
        anchors.fill: parent
    }
    KitLoader {
        id: current
        anchors.fill: parent
    }

    SequentialAnimation {
        id: swap
        NumberAnimation { target: outgoing; property: "opacity"; to: 0; duration: root.duration * 0.35 }
        PropertyAction { target: outgoing; property: "sourceComponent"; value: null }
        ParallelAnimation {
            NumberAnimation { target: current; property: "opacity"; to: 1; duration: root.duration * 0.65 }
            NumberAnimation { target: current; property: "scale"; to: 1; duration: root.duration * 0.65; easing.type: Easing.OutCubic }
        }
    }
}
