pragma ComponentBehavior: Bound
import QtQuick
import Orvane.L10n
import Orvane.Widgets

// A page's reset: once the page has been drawn, the title bar of the scaffold around `page`
// gets one reset button (none without a scaffold). Pressing it asks first; only Confirm
// signals `confirmed`, Cancel and dismissal change nothing.
Item {
    id: root
    required property Item page
    property string buttonName: "resetAction"
    signal confirmed()

    function install(): void {
        const scaffold = Navigation.scaffoldOf(root.page)
        if (scaffold)
            scaffold.setActions([resetButton])
    }
    function ask(): PendingResult {
        const pending = PageDialogs.showMessage(L10n.reset, L10n.resetTip, "")
        const answer = function() {
            if (!pending.dismissed && pending.value === true)
                root.confirmed()
        }
        if (pending.done)
            answer()
        else
            pending.finished.connect(answer)
        return pending
    }
    // After the frame in which the page was built.
    Timer { interval: 0; running: true; onTriggered: root.install() }

    Component {
        id: resetButton
        IconButton {
            objectName: root.buttonName
            iconCode: 0xE523
            label: L10n.reset
            onClicked: root.ask()
        }
    }
}
