import QtQuick
import Orvane.Widgets

// A page or tab that can stay alive while it is out of view. The view tells it whether it is in
// view (`current`); its content is built while it is in view and, once asked to be kept, for as
// long as the scope exists. Without `keep` a page that leaves the view is dropped and comes back
// from a fresh state. Turning `keep` off does not drop a page already kept.
Item {
    id: root
    property Component content: null
    property bool keep: false
    property bool current: true
    property bool held: false
    readonly property Item item: loader.item

    Component.onCompleted: root._hold()
    onKeepChanged: root._hold()
    onCurrentChanged: root._hold()
    function _hold(): void {
        if (root.keep && !root.held)
            root.held = true
    }

    KitLoader {
        id: loader
        anchors.fill: parent
        active: root.current || root.held
        sourceComponent: root.content
    }
}
