import QtQuick
import QtQuick.Controls
import QtTest
import Orvane.Widgets

// What the kit's parts show and let through in a window: a page popped as it was pushed, the
// edge shadow and the mirrored slide in right-to-left text; the covering gate that keeps the
// content's colours; the card's entrance; icon tooltips; message dialogs in rich and plain text.
Item {
    id: window
    width: 1000
    height: 800

    BaseNavigator {
        id: navigator
        anchors.fill: parent
        initialItem: Rectangle { objectName: "firstPage"; color: "white" }
    }
    DialogHost { id: host; blurSource: navigator }

    Component { id: plainPage; Rectangle { objectName: "pushedPage"; color: "white" } }
    Component {
        id: gated
        ActivateBox {
            id: box
            width: 120
            height: 60
            property int taps: 0
            readonly property alias button: inner
            Button { id: inner; anchors.fill: parent; text: "Go"; onClicked: box.taps += 1 }
        }
    }
    Component { id: card; CommonCard { width: 120; height: 60 } }
    Component { id: iconButton; IconButton { x: 200; y: 200; iconCode: 0xe047; label: "Add a tile" } }

    TestCase {
        name: "KitSeams"
        when: windowShown

        function cleanup() {
            while (host.dismissTop()) {}
            navigator.rightToLeft = Qt.binding(function() { return Application.layoutDirection === Qt.RightToLeft })
            navigator.pop(null)
            tryCompare(navigator, "busy", false)
            KitEnvironment.viewWidth = 1000
        }

        function test_popMovesAsItsRouteWasPushed() {
            KitEnvironment.viewWidth = 400
            navigator.pushPage(plainPage, {})
            compare(navigator.lastRouteKind, "CommonRoute")
            tryCompare(navigator, "busy", false)
            // The window has grown since: the pop still slides out as the mobile route it is.
            KitEnvironment.viewWidth = 1200
            navigator.popPage()
            compare(navigator.lastRouteKind, "CommonRoute")
            compare(navigator.exitDuration, 250)
            tryCompare(navigator, "busy", false)
            // A desktop page pushed now fades, and the page it covers stays where it is.
            navigator.pushPage(plainPage, {})
            compare(navigator.lastRouteKind, "CommonDesktopRoute")
            verify(!navigator.coveredMoves)
            compare(navigator.get(0, StackView.DontLoad).x, 0)
        }

        function test_edgeShadowBesideTheEnteringPage_data() {
            return [ { tag: "left to right", rtl: false }, { tag: "right to left", rtl: true } ]
        }
        function test_edgeShadowBesideTheEnteringPage(data) {
            KitEnvironment.viewWidth = 400
            navigator.rightToLeft = data.rtl
            navigator.pushPage(plainPage, {})
            const page = navigator.currentItem
            const shadow = findChild(navigator, "edgeShadow")
            // The page comes in from the trailing side; its shadow lies outside its leading edge.
            tryVerify(function() { return shadow.visible && Math.abs(page.x) > 1 }, 2000)
            verify(data.rtl ? page.x < 0 : page.x > 0)
            compare(shadow.width, 0.03 * navigator.width)
            if (data.rtl)
                fuzzyCompare(shadow.x, page.x + page.width, 0.01)
            else
                fuzzyCompare(shadow.x + shadow.width, page.x, 0.01)
            tryCompare(navigator, "busy", false)
            verify(!shadow.visible)
            compare(page.x, 0)
        }

        function test_inactiveGateKeepsTapsAndColours() {
            const box = createTemporaryObject(gated, window, { active: false })
            mouseClick(box)
            compare(box.taps, 0)
            // Covered, not disabled: the content keeps its own colours.
            verify(box.button.enabled)
            box.active = true
            mouseClick(box)
            compare(box.taps, 1)
        }

        function test_cardEntrance() {
            const entering = createTemporaryObject(card, window, { enterAnimation: true })
            verify(entering.opacity < 1)
            verify(entering.scale < 1)
            tryCompare(entering, "opacity", 1)
            tryCompare(entering, "scale", 1)
            const still = createTemporaryObject(card, window)
            compare(still.opacity, 1)
            compare(still.scale, 1)
        }

        function test_iconButtonTooltip() {
            const button = createTemporaryObject(iconButton, window)
            compare(button.Accessible.name, "Add a tile")
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(function() { return button.ToolTip.toolTip.visible }, 3000)
            compare(button.ToolTip.toolTip.text, "Add a tile")
            mouseMove(window, 5, 5)
            tryVerify(function() { return !button.ToolTip.toolTip.visible }, 3000)
        }

        function test_messageDialogText_data() {
            return [
                { tag: "rich text shows no markup", rich: true,
                  message: "<span style=\"font-size:large\">v2 &lt;beta&gt; (macOS) <br></span><br>- a &amp; b <br>",
                  shown: ["v2 <beta> (macOS)", "- a & b"], absent: ["<span", "<br>", "&amp;", "&lt;"] },
                { tag: "plain text stays as it is", rich: false, message: "<b>x</b> &amp;",
                  shown: ["<b>x</b> &amp;"], absent: [] },
                { tag: "rich text keeps its link and drops a local picture", rich: true,
                  message: "<a href=\"https://notes.test/\">notes</a><img src=\"file:///etc/hosts\">",
                  shown: ["notes"], absent: [], link: "https://notes.test/", markupAbsent: "file:" }
            ]
        }
        function test_messageDialogText(data) {
            const pending = data.rich ? Dialogs.showRichMessage("New", data.message, "")
                                      : Dialogs.showMessage("Tip", data.message, "")
            let text = null
            tryVerify(function() { text = findChild(host, "messageText"); return text !== null })
            const shown = text.getText(0, text.length)
            for (const part of data.shown)
                verify(shown.indexOf(part) >= 0, shown)
            for (const part of data.absent)
                verify(shown.indexOf(part) < 0, shown)
            compare(text.Accessible.name, shown)
            if (data.link) {
                // The link is live where its word is drawn; the picture never reached the text.
                const at = text.positionToRectangle(1)
                compare(text.linkAt(at.x + 1, at.y + at.height / 2), data.link)
                verify(text.text.indexOf(data.markupAbsent) < 0, text.text)
            }
            host.dismissTop()
            tryVerify(function() { return pending.done })
            tryVerify(function() { return findChild(host, "messageText") === null })
        }
    }
}
