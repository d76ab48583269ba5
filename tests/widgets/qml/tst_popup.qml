import QtQuick
import QtTest
import Orvane.Widgets

// Pop-up placement next to its target, the menu's rows, and the order of closing and acting.
Item {
    id: window
    width: 1000
    height: 800

    property var log: []

    // What a tap that no pop-up stands over reaches.
    MouseArea {
        id: under
        anchors.fill: parent
        property int taps: 0
        onClicked: ++under.taps
    }

    Component {
        id: squarePopup
        Rectangle { implicitWidth: 100; implicitHeight: 100; color: "red" }
    }
    Component {
        id: hugePopup
        Rectangle { implicitWidth: 1400; implicitHeight: 1000; color: "red" }
    }
    Component {
        id: boxAt
        CommonPopupBox {
            width: 40
            height: 40
            Rectangle { width: 40; height: 40; color: "grey" }
        }
    }
    Component {
        id: menuBox
        CommonPopupBox {
            id: mbox
            x: 100
            y: 100
            width: 40
            height: 40
            property list<ActionItemData> actions
            popup: Component { CommonPopupMenu { items: mbox.actions } }
            Rectangle { width: 40; height: 40; color: "grey" }
        }
    }
    Component { id: actionItem; ActionItemData {} }

    TestCase {
        name: "Popup"
        when: windowShown

        function init() { window.log = [] }

        function openAt(x: real, y: real, popup: Component): CommonPopupBox {
            const box = createTemporaryObject(boxAt, window, { x: x, y: y, popup: popup })
            box.pop()
            verify(box.isOpen)
            tryCompare(box.route, "progress", 1)
            return box
        }
        function close(box: CommonPopupBox): void {
            const route = box.route
            box.closePopup()
            tryVerify(function() { return box.route === null })
        }

        function test_placement_data() {
            return [
                // Top-right corner of the pop-up at the target's corner moved by (48, 12).
                { tag: "large screen", x: 100, y: 200, px: 48, py: 212 },
                { tag: "left edge", x: 10, y: 200, px: 0, py: 212 },
                { tag: "right edge", x: 990, y: 200, px: 1000 - 16 - 100, py: 212 },
                { tag: "bottom edge", x: 500, y: 760, px: 448, py: 800 - 16 - 100 }
            ]
        }
        function test_placement(data) {
            const box = openAt(data.x, data.y, squarePopup)
            const content = findChild(box.route, "popupContent")
            compare(content.x, data.px)
            compare(content.y, data.py)
            close(box)
        }

        function test_popupLargerThanArea() {
            const box = openAt(500, 300, hugePopup)
            const content = findChild(box.route, "popupContent")
            verify(isFinite(content.x) && isFinite(content.y))
            compare(content.x, 0)
            compare(content.y, 0)
            verify(content.width <= window.width && content.height <= window.height)
            close(box)
        }

        function test_barrierClosesAndIdsDiffer() {
            const box = openAt(100, 100, squarePopup)
            const first = box.route.barrierLabel
            mouseClick(window, 900, 700)
            tryVerify(function() { return box.route === null })
            box.pop()
            verify(box.route.barrierLabel !== first)
            close(box)
        }

        // The box goes while its pop-up is open or closing (a card replaced under its open
        // menu): the route goes all the same, and the window takes taps again.
        function test_boxDestroyed_data() {
            return [ { tag: "open", closing: false }, { tag: "closing", closing: true } ]
        }
        function test_boxDestroyed(data) {
            const box = boxAt.createObject(window, { x: 100, y: 100, popup: squarePopup })
            box.pop()
            tryCompare(box.route, "progress", 1)
            if (data.closing)
                box.closePopup()
            box.destroy()
            tryVerify(function() { return findChild(window.Window.contentItem, "popupRoute") === null })
            const before = under.taps
            mouseClick(window, 900, 700)
            compare(under.taps, before + 1)
        }

        function makeItems(n: int, danger: bool, withIcon: bool): list<ActionItemData> {
            const out = []
            for (let i = 0; i < n; ++i) {
                const it = createTemporaryObject(actionItem, window, { label: "Action " + i,
                    icon: withIcon ? 0xe21a : 0, type: danger ? ActionItemData.Danger : ActionItemData.Normal })
                it.pressed.connect(function() { window.log.push(it.label) })
                out.push(it)
            }
            return out
        }

        function test_dividers_data() {
            return [ { tag: "one", n: 1, dividers: 0 }, { tag: "three", n: 3, dividers: 2 } ]
        }
        function test_dividers(data) {
            const box = createTemporaryObject(menuBox, window)
            box.actions = makeItems(data.n, false, true)
            box.pop()
            tryCompare(box.route, "progress", 1)
            const menu = box.route.popupItem as CommonPopupMenu
            compare(menu.dividerCount, data.dividers)
            let shown = 0
            for (let i = 0; i < data.n; ++i) {
                const row = findChild(menu, "popupMenuItem")
                verify(row !== null)
            }
            const stack = [menu]
            while (stack.length) {
                const it = stack.pop()
                if (it.objectName === "popupMenuDivider" && it.visible)
                    ++shown
                for (let c = 0; c < it.children.length; ++c)
                    stack.push(it.children[c])
            }
            compare(shown, data.dividers)
            close(box)
        }

        function test_dangerAndIconless() {
            const box = createTemporaryObject(menuBox, window)
            box.actions = makeItems(1, true, true)
            box.pop()
            tryCompare(box.route, "progress", 1)
            let menu = box.route.popupItem
            compare(String(findChild(menu, "popupMenuLabel").color), String(Theme.error))
            compare(String(findChild(menu, "popupMenuIcon").color), String(Theme.error))
            close(box)
            box.actions = makeItems(1, false, false)
            box.pop()
            tryCompare(box.route, "progress", 1)
            menu = box.route.popupItem
            const label = findChild(menu, "popupMenuLabel")
            const row = findChild(menu, "popupMenuItem")
            compare(label.mapToItem(row, 0, 0).x, 16)
            compare(String(label.color), String(Theme.onSurfaceVariant))
            close(box)
        }

        function test_itemClosesBeforeAction() {
            const box = createTemporaryObject(menuBox, window)
            const items = makeItems(2, false, true)
            items[1].pressed.connect(function() { window.log.push(box.isOpen ? "open" : "closed") })
            box.actions = items
            box.pop()
            tryCompare(box.route, "progress", 1)
            const rows = []
            const stack = [box.route.popupItem]
            while (stack.length) {
                const it = stack.pop()
                if (it.objectName === "popupMenuItem")
                    rows.push(it)
                for (let c = 0; c < it.children.length; ++c)
                    stack.push(it.children[c])
            }
            compare(rows.length, 2)
            rows.sort(function(a, b) { return a.mapToItem(null, 0, 0).y - b.mapToItem(null, 0, 0).y })
            mouseClick(rows[1])
            compare(window.log, ["Action 1", "closed"])
            tryVerify(function() { return box.route === null })
        }
    }
}
