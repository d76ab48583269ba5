import QtQuick
import QtQuick.Controls
import QtTest
import Orvane.L10n
import Orvane.Widgets

// The list editor, the subscription line, emoji text, the icon placeholder, the scrollbar,
// keep-alive and the clamping physics.
Item {
    id: window
    width: 800
    height: 600

    DialogHost { id: host }

    property var changes: []
    Component {
        id: listPage
        ListPage {
            width: 400
            height: 400
            title: "Servers"
            onChange: (items) => window.changes.push(items)
        }
    }
    Component { id: usage; SubscriptionInfoView { width: 300 } }
    Component { id: emoji; EmojiText { width: 300 } }
    Component { id: icon; MaterialIcon {} }
    Component {
        id: scroller
        Flickable {
            width: 200
            height: 200
            contentHeight: 100
            ScrollBar.vertical: CommonScrollBar { objectName: "bar" }
        }
    }
    Component {
        id: pages
        SwipeView {
            id: view
            width: 300
            height: 200
            property bool keepFirst: true
            KeepScope {
                keep: view.keepFirst
                current: SwipeView.isCurrentItem
                content: Component { Item { objectName: "kept"; property int counter: 0 } }
            }
            Item {}
        }
    }
    Component {
        id: shrinking
        Flickable {
            id: flick
            width: 200
            height: 400
            contentHeight: 2000
            NextClampingScrollPhysics { target: flick }
        }
    }

    TestCase {
        name: "SmallParts"
        when: windowShown

        function init() { window.changes = [] }
        function cleanup() { while (host.dismissTop()) {} wait(120) }

        function openDialog(page, entry) {
            const pending = page.handleAddOrEdit(entry)
            tryVerify(function() { return host.topLayer() !== null })
            return { pending: pending, dialog: host.topLayer().dialog }
        }

        function test_listPageEmpty() {
            const page = createTemporaryObject(listPage, window, { items: [] })
            verify(findChild(page, "addButton") !== null)
            compare(findChild(page, "entryList").visible, false)
        }

        function test_listAddDuplicateAndDelete() {
            const page = createTemporaryObject(listPage, window, { items: ["8.8.8.8", "1.1.1.1"] })
            const d = openDialog(page, undefined)
            findChild(d.dialog, "valueField").text = "8.8.8.8"
            d.dialog._submit()
            compare(window.changes[0], ["8.8.8.8", "1.1.1.1", "8.8.8.8"])
            page.items = window.changes[0]
            page.handleDelete("8.8.8.8")
            compare(window.changes[1], ["1.1.1.1", "8.8.8.8"])
            // An entry that no longer matches still reports the unchanged list.
            page.handleDelete("9.9.9.9")
            compare(window.changes[2], page.items)
        }

        function test_listDismissChangesNothing() {
            const page = createTemporaryObject(listPage, window, { items: ["a"] })
            openDialog(page, "a")
            host.dismissTop()
            wait(10)
            compare(window.changes.length, 0)
        }

        function test_mapEditKeepsPosition() {
            const page = createTemporaryObject(listPage, window, {
                mapMode: true, items: [{ key: "a.com", value: "1.1.1.1" }, { key: "b.com", value: "2.2.2.2" }] })
            let d = openDialog(page, page.items[0])
            findChild(d.dialog, "keyField").text = "b.com"
            d.dialog._submit()
            compare(window.changes[0].length, 2)
            compare(window.changes[0][0].key, "b.com")
            compare(window.changes[0][1].key, "b.com")
            d = openDialog(page, undefined)
            d.dialog._submit()
            // Empty key and value are refused and the dialog stays.
            compare(findChild(d.dialog, "keyField").errorText, L10n.notEmpty)
            verify(!d.pending.done)
        }

        function test_subscription_data() {
            return [
                { tag: "no total", total: 0, shown: false },
                { tag: "no expiry", total: 2147483648, expire: 0, shown: true, ends: L10n.infiniteTime },
                { tag: "over the total", total: 1024, upload: 4096, expire: 0, shown: true, full: true }
            ]
        }
        function test_subscription(data) {
            const view = createTemporaryObject(usage, window, { total: data.total, upload: data.upload || 0,
                                                               expire: data.expire || 0 })
            compare(view.visible, data.shown)
            if (!data.shown) {
                compare(view.implicitHeight, 0)
                return
            }
            if (data.ends)
                verify(view.line.endsWith(" · " + data.ends))
            if (data.full)
                compare(findChild(view, "usageBar").value, 1)
        }

        function test_emojiText() {
            const t = createTemporaryObject(emoji, window, { text: "Tokyo 🇯🇵 <b>" })
            const label = findChild(t, "emojiLabel")
            verify(label.text.indexOf("Noto Color Emoji") >= 0)
            verify(label.text.indexOf("&lt;b&gt;") >= 0)
            verify(t.implicitHeight > 0)
            const plain = KitText.emojiRuns("no emoji here")
            compare(plain.length, 1)
            compare(plain[0].emoji, false)
            compare(KitText.emojiRuns("").length, 0)
        }

        function test_iconPlaceholder() {
            const known = createTemporaryObject(icon, window, { code: 0xe047 })
            verify(known.known)
            const search = createTemporaryObject(icon, window, { code: 0xe567 })
            verify(search.known)
            compare(search.Accessible.name, "search")
            const missing = createTemporaryObject(icon, window, { code: 0x1 })
            verify(!missing.known)
            compare(missing.Accessible.name, "?")
        }

        function test_scrollBarAlwaysShown() {
            const f = createTemporaryObject(scroller, window)
            const bar = f.ScrollBar.vertical
            verify(bar.visible)
            compare(bar.policy, ScrollBar.AlwaysOn)
            compare(bar.width, 8)
            verify(bar.background.visible)
            verify(bar.interactive)
        }

        function test_keepScope_data() {
            return [ { tag: "kept", keep: true, counter: 5 }, { tag: "fresh", keep: false, counter: 0 } ]
        }
        function test_keepScope(data) {
            const view = createTemporaryObject(pages, window, { keepFirst: data.keep })
            const scope = view.itemAt(0)
            scope.item.counter = 5
            view.currentIndex = 1
            tryCompare(view.contentItem, "moving", false)
            wait(50)
            view.currentIndex = 0
            tryCompare(view.contentItem, "moving", false)
            wait(50)
            compare(scope.item.counter, data.counter)
        }

        function test_shrunkContentJumpsToEnd() {
            const f = createTemporaryObject(shrinking, window)
            f.contentY = 1600
            f.contentHeight = 1000
            compare(f.contentY, 600)
            verify(!f.moving)
        }
    }
}
