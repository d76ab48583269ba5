import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client
import Orvane.Screens.Settings

// Tile: the system-proxy switch; the card opens a sheet with the switch and the bypass list.
SwitchTile {
    id: root
    objectName: "systemProxyTile"
    label: L10n.systemProxy
    iconCode: 0xE5A1
    checked: proxy.systemProxy
    onToggled: (value) => { proxy.systemProxy = value }
    onOpened: Navigation.showSheet(sheet, L10n.systemProxy, 0)

    SystemProxyTileModel { id: proxy }
    Component {
        id: sheet
        Flickable {
            objectName: "systemProxySheet"
            contentHeight: rows.implicitHeight
            clip: true
            Column {
                id: rows
                width: parent.width
                SystemProxyItem { width: rows.width }
                BypassDomainItem { width: rows.width }
            }
        }
    }
}
