import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A list of fixed-extent rows laid out from the bottom up (the oldest row at the bottom, the
// newest on top), placed at the top of the page: rows that do not fill the page leave the room
// below them empty. It opens where the page was left last time in this run, or at the far end
// (the newest rows) the first time. A list shown at its newest row keeps the newest rows in
// view as they arrive. After every change of the rows the view is laid out first and then
// positioned, so a list that shrank (a filter that keeps a few old rows) shows what it kept.
ListView {
    id: list
    // Distance of the view from the list's start, remembered for the run; 0 counts as none.
    required property real remembered
    signal offsetSeen(real offset)
    readonly property real offset: Math.max(0, list.originY + list.contentHeight - list.contentY - list.height)
    property bool _placed: false
    // The view stood at the newest row when the rows began to change.
    property bool _pinned: false
    property bool _changing: false

    // The view takes the whole page, whatever its rows: a height that followed the rows would
    // follow what the view itself lays out from it. Rows shorter than the page are pushed to its
    // top by the room under the first (oldest) row.
    // The room is set once the view has laid its rows out (not bound: the rows' extent is what
    // the view works out with that room).
    anchors.fill: parent
    verticalLayoutDirection: ListView.BottomToTop
    onContentHeightChanged: room.restart()
    onHeightChanged: room.restart()
    Timer { id: room; interval: 0; onTriggered: list.bottomMargin = Math.max(0, list.height - list.contentHeight) }
    clip: true
    ScrollBar.vertical: CommonScrollBar {}
    NextClampingScrollPhysics { target: list }

    onContentYChanged: if (list._placed) list.offsetSeen(list.offset)
    // Read before the view moves anything: one batch of row changes is one decision.
    function _beforeChange(): void {
        if (list._changing || !list._placed)
            return
        list._changing = true
        list._pinned = list.count > 0 && list.contentY - list.originY < 1
        afterChange.restart()
    }
    function _afterChange(): void {
        list._changing = false
        list.forceLayout()
        if (list._pinned)
            list.positionViewAtEnd()
        else
            list.returnToBounds()
    }
    Timer { id: afterChange; interval: 0; onTriggered: list._afterChange() }
    Connections {
        target: list.model
        ignoreUnknownSignals: true
        function onRowsAboutToBeInserted() { list._beforeChange() }
        function onRowsAboutToBeRemoved() { list._beforeChange() }
        function onRowsAboutToBeMoved() { list._beforeChange() }
        function onModelAboutToBeReset() { list._beforeChange() }
        function onLayoutAboutToBeChanged() { list._beforeChange() }
    }
    // Once the first rows are laid out.
    Timer { interval: 0; running: true; onTriggered: list.place() }
    function place(): void {
        list.forceLayout()
        if (list.remembered === 0)
            list.positionViewAtEnd()
        else
            list.contentY = list.originY + list.contentHeight - list.height - list.remembered
        list._placed = true
    }
}
