import QtQuick
import QtQuick.Controls
import Orvane.Widgets
import Orvane.Screens.Client

// One group's grid of proxy cards. Its scroll offset is kept for the life of the process, so a
// reopened sheet shows each group where it was left.
GridView {
    id: root
    objectName: "proxyGroupView"
    required property string groupName
    property bool restored: false
    // The stored offset has been applied (or there was none): from then on every offset is kept.
    property bool restoreDone: false

    ProxyGroupModel {
        id: group
        groupName: root.groupName
    }

    readonly property real itemHeight: ProxyScreen.itemHeight(group.cardType)
    readonly property real availableWidth: width - 32

    model: group
    // No current item: a moved row must not pull the view after it.
    currentIndex: -1
    highlightFollowsCurrentItem: false
    clip: true
    leftMargin: 16
    rightMargin: 16
    topMargin: 16
    bottomMargin: 96
    cellWidth: Math.max(1, root.availableWidth / Math.max(1, group.columns))
    cellHeight: root.itemHeight + 8
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: CommonScrollBar {}

    onContentYChanged: if (root.restoreDone) ProxyScreen.setScrollPosition(root.groupName, root.contentY + root.topMargin)
    // Qt 6.4's qmllint takes Qt.callLater for a property.
    // qmllint disable
    Component.onCompleted: Qt.callLater(root.restore)
    // qmllint enable
    function restore(): void {
        const offset = ProxyScreen.scrollPosition(root.groupName)
        if (offset > 0 && !root.restored) {
            root.restored = true
            const maxExtent = Math.max(0, root.contentHeight + root.topMargin + root.bottomMargin - root.height)
            root.contentY = Math.min(offset, maxExtent) - root.topMargin
        }
        root.restoreDone = true
    }

    delegate: Item {
        id: cell
        required property string name
        required property string type
        required property var delay
        required property string desc
        required property bool selected
        width: root.cellWidth
        height: root.cellHeight
        ProxyCard {
            x: 4
            width: cell.width - 8
            height: root.itemHeight
            groupName: root.groupName
            groupType: group.groupType
            cardLayout: group.cardType
            testUrl: group.testUrl
            proxyName: cell.name
            proxyType: cell.type
            delay: cell.delay
            desc: cell.desc
            selected: cell.selected
        }
    }
}
