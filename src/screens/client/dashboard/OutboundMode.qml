pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// Tile: choose rule or global routing. Direct mode (set from the tray or a hotkey) selects no row.
Item {
    id: root
    objectName: "outboundModeTile"
    // Its header glyph points along the reading direction.
    readonly property bool headerMirrored: root.LayoutMirroring.enabled
    implicitHeight: 184

    OutboundModeModel { id: outbound }

    CommonCard {
        anchors.fill: parent
        cardType: CommonCard.Filled
        infoLabel: L10n.outboundMode
        infoIcon: 0xE82A
        infoIconMirrored: root.headerMirrored
        ColumnLayout {
            width: parent.width
            spacing: 0
            Item { Layout.preferredHeight: 12 }
            Repeater {
                model: outbound.modes
                delegate: ListItem {
                    id: row
                    required property var modelData
                    Layout.fillWidth: true
                    objectName: "mode-" + row.modelData.value
                    title: row.modelData.title
                    horizontalTitleGap: 4
                    compact: true
                    implicitHeight: 48
                    delegate: RadioDelegate {
                        value: row.modelData.value
                        groupValue: outbound.mode
                        onChanged: (value) => outbound.choose(String(value))
                    }
                }
            }
        }
    }
}
