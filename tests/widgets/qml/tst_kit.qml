import QtQuick
import QtTest
import Orvane.Widgets

Item {
    id: window
    width: 1000
    height: 800

    BaseNavigator {
        id: navigator
        anchors.fill: parent
        initialItem: CommonScaffold {
            id: scaffold
            title: "Home"
            Item { anchors.fill: parent }
        }
    }
    DialogHost { id: host; blurSource: navigator }

    Component { id: plainPage; Item { property string name: "page" } }
    Component { id: sheetBody; Item { objectName: "sheetBody"; implicitHeight: 120 } }
    Component { id: statefulBody; Item { objectName: "statefulBody"; property int counter: 0 } }

    Component {
        id: openRow
        ListItem {
            width: 400
            title: "Open"
            delegate: OpenDelegate { widget: sheetBody; title: "Sub page" }
        }
    }
    Component {
        id: rows
        Column {
            property alias inputRow: inputRow
            property alias switchRow: switchRow
            property alias optionsRow: optionsRow
            property alias plainRow: plainRow
            property var inputCalls: []
            property var switchCalls: []
            property var optionCalls: []
            width: 400
            ListItem {
                id: inputRow
                width: 400
                title: "Port"
                delegate: InputDelegate {
                    title: "Port"; value: "7890"; resetValue: "7890"
                    onChanged: (value, dismissed) => inputRow.parent.inputCalls.push([value, dismissed])
                }
            }
            ListItem {
                id: switchRow
                width: 400
                title: "LAN"
                delegate: SwitchDelegate {
                    value: true
                    onChanged: (value) => switchRow.parent.switchCalls.push(value)
                }
            }
            ListItem {
                id: optionsRow
                width: 400
                title: "Mode"
                delegate: OptionsDelegate {
                    title: "Mode"; options: ["rule", "global"]; value: "direct"
                    onChanged: (value, dismissed) => optionsRow.parent.optionCalls.push([value, dismissed])
                }
            }
            ListItem { id: plainRow; width: 400; title: "Inert" }
        }
    }

    TestCase {
        name: "Kit"
        when: windowShown

        function init() {
            Theme.animated = false
            Navigation.navigator = navigator
        }
        function cleanup() {
            while (host.dismissTop()) {}
            while (navigator.topSheet()) { navigator.topSheet().destroy(); wait(0) }
            navigator.pop(null)
            wait(350)
        }

        function test_routeChoice_data() {
            return [
                { tag: "600 is mobile", width: 600, kind: "CommonRoute", enter: 500, exit: 250 },
                { tag: "600.5 is laptop", width: 600.5, kind: "CommonDesktopRoute", enter: 200, exit: 200 },
                { tag: "desktop", width: 1400, kind: "CommonDesktopRoute", enter: 200, exit: 200 }
            ]
        }
        function test_routeChoice(data) {
            KitEnvironment.viewWidth = data.width
            const pending = navigator.pushPage(plainPage, {})
            compare(navigator.lastRouteKind, data.kind)
            compare(navigator.enterDuration, data.enter)
            compare(navigator.exitDuration, data.exit)
            tryCompare(navigator, "busy", false)
            navigator.popWith(0)
            verify(pending.done)
            verify(!pending.dismissed)
            compare(pending.value, 0)
        }

        function test_pageClosedWithoutValue() {
            KitEnvironment.viewWidth = 1200
            const pending = navigator.pushPage(plainPage, {})
            tryCompare(navigator, "busy", false)
            navigator.popPage()
            verify(pending.dismissed)
        }

        function test_searchMode() {
            const calls = []
            scaffold.setSearchHandler(function(text) { calls.push(text) })
            scaffold.searching = true
            const field = findChild(scaffold, "searchField")
            field.forceActiveFocus()
            keyClick(Qt.Key_A); keyClick(Qt.Key_B); keyClick(Qt.Key_C)
            compare(calls, ["a", "ab", "abc"])
            scaffold._handleClear()
            compare(calls, ["a", "ab", "abc", ""])
            verify(scaffold.searching)
            scaffold._handleClear()
            verify(!scaffold.searching)
            compare(calls.length, 4)
            scaffold.searching = true
            field.text = "x"
            verify(scaffold.handleBack())
            verify(!scaffold.searching)
            compare(calls[calls.length - 1], "")
            scaffold.setSearchHandler(null)
        }

        function test_titleChangeResets() {
            scaffold.addKeyword("DIRECT")
            scaffold.setSearchHandler(function(text) {})
            scaffold.title = "Other"
            compare(scaffold.keywords.length, 0)
            verify(scaffold.onSearch === null)
            scaffold.title = "Home"
        }

        function test_keywords() {
            const reports = []
            scaffold.onKeywordsUpdate = function(list) { reports.push(list) }
            scaffold.addKeyword("DIRECT")
            wait(20)
            compare(reports.length, 1)
            scaffold.addKeyword("DIRECT")
            wait(20)
            compare(reports.length, 1)
            scaffold.deleteKeyword("DIRECT")
            wait(20)
            compare(reports[reports.length - 1], [])
            scaffold.onKeywordsUpdate = null
        }

        function test_loadingOverlap() {
            let finishFirst, finishSecond
            const first = scaffold.loadingRun(function() { return new Promise(function(r) { finishFirst = r }) }, "")
            const second = scaffold.loadingRun(function() { return new Promise(function(r) { finishSecond = r }) }, "")
            wait(10)
            verify(scaffold.loading)
            finishFirst(1)
            wait(10)
            verify(scaffold.loading)
            finishSecond(2)
            tryCompare(scaffold, "loading", false)
        }

        function test_loadingFailure() {
            let result = "unset"
            scaffold.loadingRun(function() { throw new Error("broken") }, "").then(function(v) { result = v })
            tryCompare(scaffold, "loading", false)
            tryVerify(function() { return host.topLayer() !== null })
            tryVerify(function() { return result === null })
            verify(host.topLayer().dialog.title.length > 0)
            compare(host.topLayer().dialog.message, "broken")
        }

        function test_messageButtons_data() {
            return [
                { tag: "cancel", button: "cancelButton", dismissed: false, value: false },
                { tag: "confirm", button: "confirmButton", dismissed: false, value: true },
                { tag: "barrier", button: "barrier", dismissed: true, value: undefined }
            ]
        }
        function test_messageButtons(data) {
            const pending = Dialogs.showMessage("Title", "Message", "")
            tryVerify(function() { return host.topLayer() !== null })
            wait(200)
            const target = findChild(host.topLayer(), data.button)
            mouseClick(target, 5, 5)
            tryVerify(function() { return pending.done })
            compare(pending.dismissed, data.dismissed)
            if (!data.dismissed)
                compare(pending.value, data.value)
        }

        function test_delegates() {
            const r = createTemporaryObject(rows, window)
            r.switchRow.clicked()
            compare(r.switchCalls, [false])
            r.inputRow.clicked()
            tryVerify(function() { return host.topLayer() !== null })
            const input = host.topLayer().dialog
            verify(!input.showReset)
            host.dismissTop()
            compare(r.inputCalls.length, 1)
            compare(r.inputCalls[0][1], true)
            r.optionsRow.clicked()
            tryVerify(function() { return host.topLayer() !== null })
            wait(200)
            host.topLayer().dialog.closeWith("global")
            compare(r.optionCalls[0], ["global", false])
        }
        // A plain row without a tap action does not react: no hover and no press ink.
        function test_plainRowDoesNotReact() {
            const r = createTemporaryObject(rows, window)
            mouseMove(r.plainRow, 20, 20)
            compare(r.plainRow.background.opacity, 0)
            mousePress(r.plainRow, 20, 20)
            verify(r.plainRow.pressed)
            compare(r.plainRow.background.opacity, 0)
            mouseRelease(r.plainRow, 20, 20)
            // A row with an action of its own does.
            r.plainRow.tapHandled = true
            mousePress(r.plainRow, 20, 20)
            verify(r.plainRow.background.opacity > 0)
            mouseRelease(r.plainRow, 20, 20)
        }

        function findByName(item, name) {
            const stack = [item]
            const out = []
            while (stack.length) {
                const it = stack.pop()
                if (it.objectName === name)
                    out.push(it)
                for (let c = 0; c < it.children.length; ++c)
                    stack.push(it.children[c])
            }
            return out
        }
        function findText(item, text) {
            const stack = [item]
            while (stack.length) {
                const it = stack.pop()
                if (it.text === text && it.visible)
                    return it
                for (let c = 0; c < it.children.length; ++c)
                    stack.push(it.children[c])
            }
            return null
        }

        function test_sheetByWidth_data() {
            return [
                { tag: "mobile", width: 400, kind: "bottomSheet", handle: true, title: false },
                { tag: "laptop", width: 700, kind: "sideSheet", handle: false, title: true }
            ]
        }
        function test_sheetByWidth(data) {
            KitEnvironment.viewWidth = data.width
            const pending = Navigation.showSheet(sheetBody, "Sheet title", 0)
            const sheet = navigator.topSheet()
            compare(sheet.objectName, data.kind)
            tryCompare(sheet, "progress", 1)
            compare(findByName(sheet, "dragHandle").length > 0, data.handle)
            compare(findText(sheet, "Sheet title") !== null, data.title)
            compare(findByName(sheet, "sheetClose").length > 0, data.title)
            mouseClick(window, 10, 10)
            tryVerify(function() { return pending.dismissed })
        }

        function test_extendPageBlur_data() {
            return [ { tag: "blurred", blur: true }, { tag: "dimmed only", blur: false } ]
        }
        function test_extendPageBlur(data) {
            KitEnvironment.viewWidth = 1200
            const pending = Navigation.showExtendPage(window, sheetBody, "Sub", 0, data.blur, false)
            const sheet = navigator.topSheet()
            tryCompare(sheet, "progress", 1)
            compare(findByName(sheet, "sheetBlur")[0].visible, data.blur)
            compare(String(findByName(sheet, "barrier")[0].color), "#61000000")
            navigator.closeTopSheet()
            verify(pending.dismissed)
        }

        function test_extendPageScaffold_data() {
            return [ { tag: "scaffold", isScaffold: true, close: false, back: true },
                     { tag: "plain", isScaffold: false, close: true, back: false } ]
        }
        function test_extendPageScaffold(data) {
            KitEnvironment.viewWidth = 1200
            const pending = Navigation.showExtendPage(window, sheetBody, "Sub", 0, false, data.isScaffold)
            const sheet = navigator.topSheet()
            tryCompare(sheet, "progress", 1)
            compare(findByName(sheet, "sheetClose").length > 0, data.close)
            compare(findByName(sheet, "backButton").length > 0, data.back)
            navigator.closeTopSheet()
            verify(pending.dismissed)
        }

        function test_extendPageFreshState() {
            KitEnvironment.viewWidth = 1200
            Navigation.showExtendPage(window, statefulBody, "Sub", 0, false, false)
            let sheet = navigator.topSheet()
            const first = findByName(sheet, "statefulBody")[0]
            first.counter = 3
            navigator.closeTopSheet()
            tryVerify(function() { return navigator.topSheet() === null })
            Navigation.showExtendPage(window, statefulBody, "Sub", 0, false, false)
            sheet = navigator.topSheet()
            const second = findByName(sheet, "statefulBody")[0]
            compare(second.counter, 0)
            navigator.closeTopSheet()
        }

        function test_openDelegateByWidth() {
            KitEnvironment.viewWidth = 1200
            // In the navigator, as rows of a page are: the open page covers it.
            const row = createTemporaryObject(openRow, navigator)
            row.clicked()
            const sheet = navigator.topSheet()
            compare(sheet.objectName, "sideSheet")
            verify(findText(sheet, "Sub page") !== null)
            navigator.closeTopSheet()
            tryVerify(function() { return navigator.topSheet() === null })
            // At mobile width the sub-page grows out of the row (the container transform),
            // over the navigator, without a route of the stack; back shrinks it into the row.
            KitEnvironment.viewWidth = 500
            const depth = navigator.depth
            mouseClick(row)
            const container = findChild(row, "listItemContainer")
            verify(container !== null)
            verify(container.isOpen)
            compare(navigator.depth, depth)
            const rowRect = row.mapToItem(navigator, 0, 0, row.width, row.height)
            compare(container.beginRect, rowRect)
            tryCompare(container, "status", "completed")
            const page = findChild(navigator, "listItemOpenPage")
            verify(page !== null)
            const shown = page.mapToItem(navigator, 0, 0, page.width, page.height)
            compare(Qt.rect(shown.x, shown.y, shown.width, shown.height), Qt.rect(0, 0, navigator.width, navigator.height))
            verify(findText(page, "Sub page") !== null)
            mouseClick(findChild(page, "backButton"))
            compare(container.status, "reverse")
            tryCompare(container, "status", "dismissed")
            verify(!container.isOpen)
            compare(navigator.depth, depth)
        }

        function test_sideSheets_data() {
            return [
                { tag: "extend default", extend: true, width: 0, expected: 300, barrier: "#61000000" },
                { tag: "extend 360", extend: true, width: 360, expected: 360, barrier: "#61000000" },
                { tag: "sheet default", extend: false, width: 0, expected: 320, barrier: "#8a000000" },
                { tag: "sheet 380", extend: false, width: 380, expected: 380, barrier: "#8a000000" }
            ]
        }
        function test_sideSheets(data) {
            KitEnvironment.viewWidth = 1200
            const pending = data.extend
                ? Navigation.showExtendPage(window, sheetBody, "Sheet", data.width, false, false)
                : Navigation.showSheet(sheetBody, "Sheet", data.width)
            const sheet = navigator.topSheet()
            verify(sheet !== null)
            tryCompare(sheet, "progress", 1)
            const surface = findChild(sheet, "sheetSurface")
            compare(surface.width, data.expected)
            compare(surface.x, sheet.width - data.expected)
            compare(String(findChild(sheet, "barrier").color), data.barrier)
            mouseClick(sheet, 10, 10)
            verify(pending.dismissed)
        }
    }
}
