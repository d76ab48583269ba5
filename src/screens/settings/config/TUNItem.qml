import QtQuick
import Orvane.L10n
import Orvane.Screens.Settings

// The TUN switch of the network settings (the core-configuration overrides' tun.enable).
SwitchFieldItem {
    title: L10n.tun
    subtitle: L10n.tunDesc
    field: "tun.enable"
}
