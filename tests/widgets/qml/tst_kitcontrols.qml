import QtQuick
import QtTest
import Orvane.Widgets

// The form and list controls clicked and dragged like a user, and outside text shown literally.
Item {
    id: window
    width: 900
    height: 800

    property int refreshes: 0
    property bool loading: false

    PullToRefresh {
        id: pull
        x: 0; y: 0; width: 300; height: 400
        refreshing: window.loading
        onRefresh: { window.refreshes += 1; window.loading = true }
        ListView {
            model: 30
            delegate: Rectangle { required property int index; width: 300; height: 40; color: index % 2 ? "#eee" : "#ddd" }
        }
    }
    Column {
        x: 320; y: 0; width: 560
        spacing: 16
        ExpansionTile {
            id: tile
            width: 560
            title: "Invitations"
            leadingIcon: 0xE33C
            Rectangle { objectName: "tileContent"; width: 560; height: 80; color: "#ccc" }
        }
        DropDownField {
            id: drop
            width: 300
            label: "Priority"
            model: ["low", "medium", "high"]
        }
        OutlinedTextField {
            id: secret
            width: 300
            label: "Password"
            leadingIcon: 0xE3B1
            obscurable: true
            helperText: "At least eight characters"
        }
        OutlinedTextField {
            id: amount
            width: 300
            label: "Amount"
            prefixText: "¥"
        }
        OutlinedTextField {
            id: lines
            width: 300
            label: "Message"
            minLines: 1
            maxLines: 5
        }
        ReorderableList {
            id: reorder
            width: 300
            height: 200
            items: ["alpha", "beta", "gamma"]
        }
        NetworkPicture { id: picture; width: 48; height: 48 }
        RichTextView {
            id: rich
            property var opened: []
            width: 400
            markup: '<p>Read <a href="https://example.com/terms">the terms</a></p>'
                  + '<img src="file:///etc/hosts"><script>document.write("injected")</script>'
            linkHandler: function(url) { rich.opened.push(url) }
        }
    }
    SignalSpy { id: toggledSpy; target: tile; signalName: "toggled" }
    SignalSpy { id: activatedSpy; target: drop; signalName: "activated" }
    SignalSpy { id: movedSpy; target: reorder; signalName: "moved" }

    Component {
        id: outsideTexts
        Column {
            width: 400
            ListItem { objectName: "row"; width: 400; title: "<b>bold</b> &amp; <i>x</i>"; subtitle: "<b>bold</b> &amp; <i>x</i>" }
            CommonChip { label: "<b>bold</b> &amp; <i>x</i>" }
            CommonCard { width: 300; height: 100; infoLabel: "<b>bold</b> &amp; <i>x</i>"; infoIcon: 0xe1e5 }
            ExpansionTile { width: 400; title: "<b>bold</b> &amp; <i>x</i>" }
            NullStatus { width: 400; height: 40; label: "<b>bold</b> &amp; <i>x</i>" }
            ListHeader { width: 400; title: "<b>bold</b> &amp; <i>x</i>" }
        }
    }
    TextMetrics { id: literal; font: Theme.bodyLarge; text: "<b>bold</b> &amp; <i>x</i>" }

    TestCase {
        name: "KitControls"
        when: windowShown

        function init() { Theme.animated = false }

        function test_pullToRefresh() {
            const list = pull.list
            verify(list !== null)
            window.refreshes = 0
            mousePress(list, 150, 40)
            for (let y = 50; y <= 300; y += 25)
                mouseMove(list, 150, y, -1, Qt.LeftButton)
            verify(pull.pull >= pull.triggerDistance)
            mouseRelease(list, 150, 300)
            compare(window.refreshes, 1)
            const indicator = findChild(pull, "refreshIndicator")
            verify(indicator.visible)
            // It rests 40 below the top while the refresh runs.
            compare(indicator.y + indicator.height / 2, 40)
            window.loading = false
            tryVerify(function() { return !indicator.visible })
            // A short pull asks for nothing.
            mousePress(list, 150, 40)
            mouseMove(list, 150, 50, -1, Qt.LeftButton)
            mouseMove(list, 150, 70, -1, Qt.LeftButton)
            mouseRelease(list, 150, 70)
            compare(window.refreshes, 1)
        }

        function test_expansionTile() {
            const body = findChild(tile, "expansionBody")
            compare(body.height, 0)
            mouseClick(findChild(tile, "expansionHeader"))
            verify(tile.expanded)
            compare(toggledSpy.count, 1)
            tryCompare(body, "height", 80)
            mouseClick(findChild(tile, "expansionHeader"))
            verify(!tile.expanded)
            tryCompare(body, "height", 0)
        }

        function test_dropDown() {
            compare(drop.displayText, "low")
            mouseClick(drop)
            tryVerify(function() { return drop.popup.opened })
            const list = drop.popup.contentItem
            tryVerify(function() { return list.itemAtIndex(2) !== null })
            const entry = list.itemAtIndex(2)
            mouseClick(entry)
            compare(drop.currentIndex, 2)
            compare(drop.displayText, "high")
            compare(activatedSpy.count, 1)
            tryVerify(function() { return !drop.popup.visible })
        }

        function test_obscuredField() {
            const input = findChild(secret, "fieldInput")
            compare(input.echoMode, TextInput.Password)
            mouseClick(input)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(secret.text, "ab")
            const eye = findChild(secret, "obscureToggle")
            compare(eye.Accessible.name, "Show password")
            mouseClick(eye)
            compare(input.echoMode, TextInput.Normal)
            compare(eye.Accessible.name, "Hide password")
            const supporting = findChild(secret, "fieldSupporting")
            compare(supporting.text, "At least eight characters")
            secret.errorText = "Too short"
            compare(supporting.text, "Too short")
            verify(Qt.colorEqual(supporting.color, Theme.error))
            secret.errorText = ""
        }

        function test_prefix() {
            const prefix = findChild(amount, "fieldPrefix")
            const input = findChild(amount, "fieldInput")
            // Resting: only the label inside the field.
            verify(!prefix.visible)
            mouseClick(input)
            verify(prefix.visible)
            keyClick(Qt.Key_1)
            compare(amount.text, "1")
            // The text starts after the sign.
            verify(input.x >= prefix.x + prefix.implicitWidth)
        }

        function test_lineCount() {
            const frame = findChild(lines, "fieldFrame")
            const one = frame.height
            lines.text = "1\n2\n3"
            tryVerify(function() { return frame.height > one })
            const three = frame.height
            lines.text = "1\n2\n3\n4\n5\n6\n7\n8"
            tryVerify(function() { return frame.height > three })
            // At most five lines; the rest scrolls.
            compare(lines.lines, 5)
            lines.text = ""
        }

        function test_reorderByHandle() {
            compare(reorder.order(), ["alpha", "beta", "gamma"])
            const handle = findChild(reorder.itemAtIndex(0), "dragHandle")
            const target = reorder.itemAtIndex(2)
            // In window coordinates: the handle moves with its row.
            const start = handle.mapToItem(window, 20, 20)
            const end = target.mapToItem(window, 20, target.height / 2)
            mousePress(window, start.x, start.y)
            for (let i = 1; i <= 8; ++i)
                mouseMove(window, start.x, start.y + (end.y - start.y) * i / 8, -1, Qt.LeftButton)
            mouseRelease(window, start.x, end.y)
            compare(reorder.order(), ["beta", "gamma", "alpha"])
            verify(movedSpy.count >= 1)
            // The keyboard moves a focused handle too.
            let alphaRow = null
            for (let i = 0; i < 3; ++i)
                if (reorder.itemAtIndex(i).label === "alpha")
                    alphaRow = reorder.itemAtIndex(i)
            const last = findChild(alphaRow, "dragHandle")
            last.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(reorder.order(), ["beta", "alpha", "gamma"])
            reorder.items = ["alpha", "beta", "gamma"]
        }

        function test_networkPicture_data() {
            return [
                { tag: "local file", source: "file:///etc/hosts" },
                { tag: "resource", source: "qrc:/qt/qml/Orvane/Widgets/data/icon-codepoints.tsv" },
                { tag: "empty", source: "" },
                { tag: "nothing listening", source: "http://127.0.0.1:9/avatar.png" }
            ]
        }
        function test_networkPicture(data) {
            picture.source = data.source
            tryVerify(function() { return picture.failed }, 10000)
            verify(findChild(picture, "fallbackGlyph").visible)
            verify(!findChild(picture, "networkImage").visible)
        }

        function test_outsideTextIsLiteral() {
            const column = createTemporaryObject(outsideTexts, window)
            waitForRendering(column)
            const texts = []
            const walk = function(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.text === literal.text && c.textFormat !== undefined)
                        texts.push(c)
                    walk(c)
                }
            }
            walk(column)
            verify(texts.length >= 7, "found " + texts.length)
            for (let i = 0; i < texts.length; ++i) {
                compare(texts[i].textFormat, Text.PlainText)
                // Drawn as written: as wide as the literal string, not as "bold & x".
                verify(texts[i].contentWidth > literal.advanceWidth * 0.6, texts[i].contentWidth + " " + literal.advanceWidth)
            }
        }

        function test_richTextLink() {
            verify(rich.html)
            verify(rich.text.indexOf("file:") < 0)
            verify(rich.text.indexOf("injected") < 0)
            let at = null
            for (let y = 2; y < 48 && !at; y += 3)
                for (let x = 0; x < rich.contentWidth && !at; x += 3)
                    if (rich.linkAt(x, y) !== "")
                        at = Qt.point(x + 1, y)
            verify(at !== null)
            mouseClick(rich, at.x, at.y)
            compare(rich.opened, ["https://example.com/terms"])
            // Markdown goes the same way.
            rich.opened = []
            rich.markup = "[docs](https://example.com/docs) ![x](file:///etc/passwd)"
            verify(!rich.html)
            verify(rich.text.indexOf("file:") < 0)
        }

        function test_clipboard() {
            verify(Clipboard.copy("trade-20261215"))
            compare(Clipboard.text, "trade-20261215")
        }
    }
}
