import QtQuick
import Orvane.L10n
import Orvane.Screens.Settings

// The network page: the system proxy with its bypass list, then TUN with its stack, the route
// mode and the route addresses (kept, but hidden while private addresses are bypassed). Its
// reset restores the VPN options and the TUN record; the system-proxy settings stay.
SettingsListView {
    id: root
    objectName: "networkListView"
    divided: false

    SettingField { id: routeMode; field: "network.routeMode" }
    PageResetAction {
        page: root
        buttonName: "resetNetwork"
        onConfirmed: SettingsResets.resetNetwork()
    }

    SettingsSection {
        objectName: "systemSection"
        title: L10n.system
        SystemProxyItem { objectName: "systemProxyItem" }
        BypassDomainItem { objectName: "bypassDomainItem" }
    }
    SettingsSection {
        objectName: "optionsSection"
        title: L10n.options
        TUNItem { objectName: "tunItem" }
        TunStackItem { objectName: "tunStackItem" }
        OptionsFieldItem {
            objectName: "routeModeItem"
            title: L10n.routeMode
            subtitle: L10n.messageByKey("routeMode_" + routeMode.text, L10n.currentLocale)
            field: "network.routeMode"
            options: ["bypassPrivate", "config"]
            textBuilder: function(option) { return L10n.messageByKey("routeMode_" + String(option), L10n.currentLocale) }
        }
        ListFieldItem {
            objectName: "routeAddressItem"
            visible: routeMode.text !== "bypassPrivate"
            title: L10n.routeAddress
            subtitle: L10n.routeAddressDesc
            field: "tun.routeAddress"
            isScaffold: true
        }
    }
}
