pragma ComponentBehavior: Bound

import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The bypass-list editor: the kit's list editor over the network settings' bypass domains;
// every change writes the whole list back. Its scaffold gets a reset action that restores the
// default list after a confirmation.
Item {
    id: root
    objectName: "bypassDomainPage"

    NetworkItemsModel { id: network }

    function _scaffold(): Item {
        let p = root.parent
        while (p) {
            if (p.pageActions !== undefined && typeof p.setActions === "function")
                return p
            p = p.parent
        }
        return null
    }
    function reset(): void {
        const pending = Dialogs.showMessage(L10n.reset, L10n.resetTip, "")
        const apply = function() {
            if (!pending.dismissed && pending.value === true)
                network.resetBypassDomain()
        }
        if (pending.done)
            apply()
        else
            pending.finished.connect(apply)
    }

    Component.onCompleted: {
        const scaffold = root._scaffold()
        if (scaffold)
            scaffold.setActions([resetAction])
    }

    Component {
        id: resetAction
        IconButton {
            objectName: "resetBypassDomain"
            iconCode: 0xE523
            label: L10n.reset
            onClicked: root.reset()
        }
    }

    ListPage {
        anchors.fill: parent
        title: L10n.bypassDomain
        items: Array.from(network.bypassDomain)
        onChange: (items) => {
            const next = []
            for (let i = 0; i < items.length; ++i)
                next.push(String(items[i]))
            network.bypassDomain = next
        }
    }
}
