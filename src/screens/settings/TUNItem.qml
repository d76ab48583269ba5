import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// The TUN switch of the network settings (the core-configuration overrides' tun.enable).
ListItem {
    id: root
    title: L10n.tun
    subtitle: L10n.tunDesc
    NetworkItemsModel { id: network }
    delegate: SwitchDelegate {
        value: network.tunEnable
        onChanged: (value) => { network.tunEnable = value }
    }
}
