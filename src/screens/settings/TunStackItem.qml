import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The TUN stack choice; the subtitle is the stack's own name.
ListItem {
    id: root
    title: L10n.stackMode
    subtitle: network.tunStack
    NetworkItemsModel { id: network }
    delegate: OptionsDelegate {
        title: L10n.stackMode
        options: Array.from(network.tunStacks)
        value: network.tunStack
        onChanged: (value, dismissed) => {
            if (!dismissed && value !== undefined && value !== null)
                network.tunStack = String(value)
        }
    }
}
