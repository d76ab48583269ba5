import QtQuick
import QtTest
import Orvane.Widgets

// Dialogs by handle, routes above sheets, replace-all, hosted pages, the new controls and plain
// outside text, in a real window.
Item {
    id: window
    width: 1000
    height: 800

    BaseNavigator {
        id: navigator
        anchors.fill: parent
        initialItem: CommonScaffold {
            title: "Home"
            Item { anchors.fill: parent }
        }
    }
    SnackBarHost { id: snackBars }
    DialogHost { id: host; blurSource: navigator }

    Component {
        id: plainDialog
        CommonDialog {
            contentWidth: 200
            Item { width: 200; height: 40 }
        }
    }
    Component { id: sheetBody; Item { objectName: "sheetBody"; implicitHeight: 120 } }
    Component {
        id: clickPage
        Item {
            objectName: "clickPage"
            property int clicks: 0
            signal navigate(string route, bool replace)
            MouseArea { anchors.fill: parent; onClicked: parent.clicks += 1 }
        }
    }
    Component {
        id: hostedBody
        Item {
            objectName: "hostedBody"
            Component.onCompleted: {
                const scaffold = Navigation.scaffoldOf(this)
                scaffold.setActions([hostedAction])
                scaffold.setSearchHandler(function(text) {})
            }
            Component {
                id: hostedAction
                IconButton { objectName: "hostedAction"; iconCode: 0xe514; label: "Refresh" }
            }
        }
    }
    SignalSpy { id: routeSpy; target: navigator; signalName: "routeRequested" }

    function layer(): var { return host.topLayer() }

    TestCase {
        name: "KitRoutesAndDialogs"
        when: windowShown

        function init() {
            Theme.animated = false
            KitEnvironment.viewWidth = 1200
            Navigation.navigator = navigator
            routeSpy.clear()
        }
        function cleanup() {
            host.closeAll()
            navigator.popToFirst()
            Messenger.clear()
            tryVerify(function() { return navigator.topSheet() === null && host.openCount === 0 && !navigator.busy })
            wait(100)
        }

        function test_dismissible_data() {
            return [
                { tag: "barrier closes", dismissible: true, action: "barrier" },
                { tag: "escape closes", dismissible: true, action: "escape" },
                { tag: "barrier ignored", dismissible: false, action: "barrier" },
                { tag: "escape ignored", dismissible: false, action: "escape" },
                { tag: "back key ignored", dismissible: false, action: "back" }
            ]
        }
        function test_dismissible(data) {
            const pending = Dialogs.showCommonDialog(plainDialog, { title: "Wait", dismissible: data.dismissible })
            // A finished result goes away soon after; the flag outlives it.
            let finished = false
            pending.finished.connect(function() { finished = true })
            tryVerify(function() { return host.topLayer() !== null })
            wait(200)
            if (data.action === "barrier")
                mouseClick(window, 20, 20)
            else if (data.action === "escape")
                keyClick(Qt.Key_Escape)
            else
                verify(!host.dismissTop())
            compare(finished, data.dismissible)
            compare(host.openCount, data.dismissible ? 0 : 1)
            if (!data.dismissible) {
                // The code that opened it closes it.
                pending.close("done")
                verify(pending.done)
                compare(pending.value, "done")
                compare(host.openCount, 0)
            }
        }

        // Escape closes the sheet on top, side or bottom, and the sheet under it has the keys back.
        function test_escapeClosesSheets_data() {
            return [
                { tag: "side sheets", width: 1200 },
                { tag: "bottom sheets", width: 400 }
            ]
        }
        function test_escapeClosesSheets(data) {
            KitEnvironment.viewWidth = data.width
            const closed = []
            for (const title of ["Below", "Above"])
                Navigation.showSheet(sheetBody, title, 0).finished.connect(function() { closed.push(title) })
            tryCompare(navigator, "sheetCount", 2)
            tryVerify(function() { const top = navigator.topSheet(); return top && top.progress === 1 })
            keyClick(Qt.Key_Escape)
            compare(closed, ["Above"])
            keyClick(Qt.Key_Escape)
            compare(closed, ["Above", "Below"])
        }

        // The window is darkened once: a barrier gives way to the one of the layer above it, and
        // comes back when that layer has gone.
        function test_oneBarrier_data() {
            return [
                { tag: "dialog over a dialog", under: "dialog" },
                { tag: "dialog over a side sheet", under: "side" },
                { tag: "dialog over a bottom sheet", under: "bottom" }
            ]
        }
        function test_oneBarrier(data) {
            let underLayer = null
            if (data.under === "dialog") {
                Dialogs.showCommonDialog(plainDialog, { title: "Below" })
                tryCompare(host, "openCount", 1)
                underLayer = host.topLayer()
            } else {
                KitEnvironment.viewWidth = data.under === "side" ? 1200 : 400
                Navigation.showSheet(sheetBody, "Sheet", 0)
                tryVerify(function() { return navigator.topSheet() !== null })
                underLayer = navigator.topSheet()
            }
            const underBarrier = findChild(underLayer, "barrier")
            tryCompare(underBarrier, "opacity", 1)
            const above = Dialogs.showCommonDialog(plainDialog, { title: "Above" })
            const aboveLayer = host.topLayer()
            tryCompare(findChild(aboveLayer, "barrier"), "opacity", 1)
            tryCompare(underBarrier, "opacity", 0)
            above.cancel()
            tryCompare(underBarrier, "opacity", 1)
        }

        function test_closeByHandleUnderAnother() {
            const below = Dialogs.showCommonDialog(plainDialog, { title: "Below" })
            const above = Dialogs.showCommonDialog(plainDialog, { title: "Above" })
            tryCompare(host, "openCount", 2)
            below.close(1)
            compare(below.value, 1)
            verify(!above.done)
            compare(host.openCount, 1)
            compare(host.topLayer().dialog.title, "Above")
            // A second close of a closed dialog changes nothing.
            below.close(2)
            compare(host.openCount, 1)
            above.cancel()
            verify(above.dismissed)
            compare(host.openCount, 0)
        }

        function test_progressDialog() {
            const progress = Dialogs.showProgress("Enabling")
            tryVerify(function() { return host.topLayer() !== null })
            const text = findChild(host.topLayer(), "progressMessage")
            compare(text.text, "Enabling")
            Dialogs.updateProgress(progress, "Restarting")
            compare(text.text, "Restarting")
            mouseClick(window, 20, 20)
            keyClick(Qt.Key_Escape)
            verify(!progress.done)
            progress.close()
            compare(host.openCount, 0)
            Dialogs.updateProgress(progress, "late")
            compare(host.openCount, 0)
        }

        function test_timedMessage_data() {
            return [
                { tag: "success", icon: 0xE159, red: false },
                { tag: "error", icon: 0xE237, red: true }
            ]
        }
        function test_timedMessage(data) {
            const pending = Dialogs.showTimedMessage("Campus mode on", data.icon)
            let finished = false
            pending.finished.connect(function() { finished = true })
            tryVerify(function() { return host.topLayer() !== null })
            const icon = findChild(host.topLayer(), "messageIcon")
            compare(Qt.colorEqual(icon.color, "#FFF44336"), data.red)
            compare(findChild(host.topLayer(), "timedMessage").text, "Campus mode on")
            mouseClick(window, 20, 20)
            verify(!finished)
            tryVerify(function() { return finished }, 6000)
            compare(host.openCount, 0)
        }

        function test_pageAboveSheet_data() {
            return [
                { tag: "side sheet", width: 1200 },
                { tag: "bottom sheet", width: 400 }
            ]
        }
        function test_pageAboveSheet(data) {
            KitEnvironment.viewWidth = data.width
            const sheet = Navigation.showSheet(sheetBody, "Sheet", 0)
            tryVerify(function() { return navigator.topSheet() !== null })
            wait(350)
            const pending = navigator.pushPage(clickPage, {})
            wait(600)
            // The page stands above the sheet: a tap where the sheet is reaches the page.
            mouseClick(window, window.width - 60, window.height - 60)
            verify(!sheet.done)
            verify(navigator.topSheet() !== null)
            let found = null
            const open = navigator._openLayers()
            for (let i = 0; i < open.length; ++i)
                if (open[i].objectName === "pageLayer")
                    found = open[i].page
            verify(found !== null)
            compare(found.clicks, 1)
            compare(found.width, window.width)
            // Going back closes the page and leaves the sheet.
            navigator.popPage()
            verify(pending.dismissed)
            verify(!sheet.done)
            verify(navigator.topSheet() !== null)
        }

        function test_replaceAllLeavesNothingOpen() {
            Messenger.showMessage("Signed in", Messenger.Success, 4000)
            const sheet = Navigation.showSheet(sheetBody, "Sheet", 0)
            const above = navigator.pushPage(clickPage, {})
            const dialog = Dialogs.showCommonDialog(plainDialog, { title: "Modal", dismissible: false })
            tryCompare(host, "openCount", 1)
            const page = navigator.replaceAll(clickPage, {})
            verify(page !== null)
            verify(sheet.dismissed)
            verify(above.dismissed)
            verify(dialog.dismissed)
            compare(host.openCount, 0)
            compare(navigator.depth, 1)
            verify(!navigator.canPopRoute())
            tryVerify(function() { return navigator.topSheet() === null })
            // The snack bar is not a route.
            verify(Messenger.showing)
            compare(Messenger.text, "Signed in")
            // The new first page's own requests for a route go out too.
            page.navigate("/home", true)
            compare(routeSpy.count, 1)
            compare(routeSpy.signalArguments[0][0], "/home")
            compare(routeSpy.signalArguments[0][2], true)
        }

        function test_pushedPageAsksForRoute_data() {
            return [ { tag: "on the stack", sheet: false }, { tag: "above a sheet", sheet: true } ]
        }
        function test_pushedPageAsksForRoute(data) {
            if (data.sheet)
                Navigation.showSheet(sheetBody, "Sheet", 0)
            navigator.pushPage(clickPage, {})
            let page = navigator.currentItem
            const open = navigator._openLayers()
            for (let i = 0; i < open.length; ++i)
                if (open[i].objectName === "pageLayer")
                    page = open[i].page
            compare(page.objectName, "clickPage")
            page.navigate("/ticket_detail", false)
            compare(routeSpy.count, 1)
            compare(routeSpy.signalArguments[0][0], "/ticket_detail")
            compare(routeSpy.signalArguments[0][2], false)
        }

        function test_hostedPageKeepsClose() {
            const pending = Navigation.showExtendPage(null, hostedBody, "Host", 0, false, false)
            tryVerify(function() { return navigator.topSheet() !== null })
            wait(350)
            const sheet = navigator.topSheet()
            const action = findChild(sheet, "hostedAction")
            const close = findChild(sheet, "sheetClose")
            const search = findChild(sheet, "searchButton")
            verify(action !== null && action.visible)
            verify(close !== null && close.visible)
            verify(search !== null && search.visible)
            // The close button is last, after the page's own action.
            verify(close.mapToItem(sheet, 0, 0).x > action.mapToItem(sheet, 0, 0).x)
            mouseClick(close)
            verify(pending.dismissed)
        }

        // On screen one at a time in order, floating 10 from the bottom, above a side sheet (a tap
        // on it does not reach the sheet's barrier) and below a dialog (a tap there does).
        function test_snackBarOnScreen() {
            const bar = snackBars.bar
            const sheet = Navigation.showSheet(sheetBody, "Sheet", 300)
            Messenger.showMessage("Order number copied", Messenger.Plain, 1000)
            Messenger.showMessage("Payment failed", Messenger.Red, 1000)
            tryVerify(function() { return bar.visible })
            compare(findChild(bar, "snackBarText").text, "Order number copied")
            compare(bar.mapToItem(window, 0, bar.height).y, window.height - 10)
            wait(350)
            mouseClick(bar)
            verify(!sheet.done)
            tryVerify(function() { return Messenger.text === "Payment failed" && bar.visible }, 5000)
            verify(Qt.colorEqual(bar.color, "#FFF44336"))
            const dialog = Dialogs.showCommonDialog(plainDialog, { title: "Above" })
            let finished = false
            dialog.finished.connect(function() { finished = true })
            tryCompare(host, "openCount", 1)
            mouseClick(bar)
            verify(finished)
            verify(!sheet.done)
            tryVerify(function() { return !Messenger.showing }, 5000)
        }

        function test_sheetClosedByHandle() {
            const first = Navigation.showSheet(sheetBody, "First", 0)
            const second = Navigation.showSheet(sheetBody, "Second", 0)
            wait(350)
            first.close("x")
            compare(first.value, "x")
            verify(!second.done)
            verify(navigator.topSheet() !== null)
        }
    }
}
