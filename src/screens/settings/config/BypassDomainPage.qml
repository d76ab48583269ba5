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

    SettingField { id: bypass; field: "network.bypassDomain" }

    PageResetAction {
        page: root
        buttonName: "resetBypassDomain"
        onConfirmed: bypass.reset()
    }

    ListPage {
        anchors.fill: parent
        title: L10n.bypassDomain
        items: Array.from(bypass.value ?? [])
        onChange: (items) => {
            const next = []
            for (let i = 0; i < items.length; ++i)
                next.push(String(items[i]))
            bypass.set(next)
        }
    }
}
