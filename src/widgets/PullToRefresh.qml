import QtQuick
import Orvane.L10n
import Orvane.Widgets

// Pull-to-refresh around a list (its one child, a Flickable or ListView): pulling the list past
// its top by twice the displacement and letting go asks for a refresh, and the spinner then
// rests `displacement` (40) below the top until `refreshing` turns false again.
Item {
    id: root
    default property alias content: holder.data
    property bool refreshing: false
    property real displacement: 40
    readonly property real triggerDistance: root.displacement * 2
    readonly property Flickable list: holder.children.length > 0 ? holder.children[0] as Flickable : null
    readonly property real pull: root.list ? Math.max(0, -root.list.verticalOvershoot) : 0
    // Between a release and the first report of `refreshing`.
    property bool _waiting: false
    readonly property bool indicatorShown: root.refreshing || root._waiting
    signal refresh()

    // Also what assistive technology and the keyboard (F5) call.
    function trigger(): void {
        if (root.indicatorShown)
            return
        root._waiting = true
        root.refresh()
        settle.restart()
    }
    // A page that reports no refresh at all drops the spinner after the current turn.
    Timer { id: settle; interval: 0; onTriggered: if (!root.refreshing) root._waiting = false }
    onRefreshingChanged: if (!root.refreshing) root._waiting = false

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.refresh
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_F5) {
            root.trigger()
            event.accepted = true
        }
    }

    Item {
        id: holder
        anchors.fill: parent
        onChildrenChanged: {
            for (let i = 0; i < holder.children.length; ++i)
                holder.children[i].anchors.fill = holder
        }
    }
    Connections {
        target: root.list
        function onDraggingChanged() {
            if (root.list && !root.list.dragging && root.pull >= root.triggerDistance)
                root.trigger()
        }
    }

    Rectangle {
        id: indicator
        objectName: "refreshIndicator"
        readonly property real restY: root.displacement - indicator.height / 2
        width: 40
        height: 40
        radius: 20
        x: (root.width - indicator.width) / 2
        y: root.indicatorShown ? indicator.restY
                               : Math.min(root.pull, root.triggerDistance) / 2 - indicator.height / 2
        visible: root.indicatorShown || root.pull > 0
        opacity: root.indicatorShown ? 1 : Math.min(1, root.pull / root.triggerDistance)
        color: Theme.surfaceContainerHigh
        Accessible.role: Accessible.Button
        Accessible.name: L10n.refresh
        Accessible.onPressAction: root.trigger()
        MaterialIcon {
            id: spinner
            anchors.centerIn: parent
            code: 0xE514
            size: 24
            color: Theme.primary
            rotation: root.indicatorShown ? 0 : root.pull * 3
            RotationAnimation on rotation {
                running: root.indicatorShown
                from: 0; to: 360; duration: 900
                loops: Animation.Infinite
            }
        }
    }
}
