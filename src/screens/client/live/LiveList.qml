import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// A list of fixed-extent rows laid out from the bottom up (the oldest row at the bottom, the
// newest on top), only as tall as its rows and placed at the top of the page. It opens where
// the page was left last time in this run, or at the far end (the newest rows) the first time.
ListView {
    id: list
    // Distance of the view from the list's start, remembered for the run; 0 counts as none.
    required property real remembered
    signal offsetSeen(real offset)
    readonly property real offset: Math.max(0, list.originY + list.contentHeight - list.contentY - list.height)
    property bool _placed: false

    anchors { top: parent.top; horizontalCenter: parent.horizontalCenter }
    width: parent.width
    height: Math.min(list.contentHeight, parent.height)
    verticalLayoutDirection: ListView.BottomToTop
    clip: true
    ScrollBar.vertical: CommonScrollBar {}
    NextClampingScrollPhysics { target: list }

    onContentYChanged: if (list._placed) list.offsetSeen(list.offset)
    // Once the first rows are laid out.
    Timer { interval: 0; running: true; onTriggered: list.place() }
    function place(): void {
        if (list.remembered === 0)
            list.positionViewAtEnd()
        else
            list.contentY = list.originY + list.contentHeight - list.height - list.remembered
        list._placed = true
    }
}
