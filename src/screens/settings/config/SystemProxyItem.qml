import QtQuick
import Orvane.L10n
import Orvane.Screens.Settings

// The system-proxy switch of the network settings.
SwitchFieldItem {
    title: L10n.systemProxy
    subtitle: L10n.systemProxyDesc
    field: "network.systemProxy"
}
