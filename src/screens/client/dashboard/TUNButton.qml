import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client
import Orvane.Screens.Settings

// Tile: the TUN switch; the card opens a sheet with the TUN switch and stack rows.
SwitchTile {
    id: root
    objectName: "tunTile"
    label: L10n.tun
    iconCode: 0xE5F7
    checked: tun.enable
    onToggled: (value) => { tun.enable = value }
    onOpened: Navigation.showSheet(sheet, L10n.tun, 0)

    TunTileModel { id: tun }
    Component {
        id: sheet
        Flickable {
            objectName: "tunSheet"
            contentHeight: rows.implicitHeight
            clip: true
            Column {
                id: rows
                width: parent.width
                TUNItem { width: rows.width }
                TunStackItem { width: rows.width }
            }
        }
    }
}
