import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The system-proxy switch of the network settings.
ListItem {
    id: root
    title: L10n.systemProxy
    subtitle: L10n.systemProxyDesc
    NetworkItemsModel { id: network }
    delegate: SwitchDelegate {
        value: network.systemProxy
        onChanged: (value) => { network.systemProxy = value }
    }
}
