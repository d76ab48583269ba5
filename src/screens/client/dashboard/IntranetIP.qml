pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// Tile: the machine's local address; a spinner while it is unknown.
Item {
    id: root
    objectName: "intranetIpTile"
    implicitHeight: 84

    IntranetIpModel { id: address }

    CommonCard {
        id: card
        anchors.fill: parent
        cardType: CommonCard.Filled
        infoLabel: L10n.intranetIP
        infoIcon: 0xE1CB
        Item {
            width: card.width
            height: card.height - 40
            FadeBox {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 16; rightMargin: 16; bottomMargin: 16 }
                height: Measure.bodyMediumHeight + 2
                contentKey: address.status
                content: address.status === "loading" ? spinner : label
            }
        }
    }
    Component {
        id: spinner
        Item {
            BusyIndicator {
                anchors.left: parent.left
                width: parent.height
                height: parent.height
                padding: 2
                running: true
            }
        }
    }
    Component {
        id: label
        TooltipText {
            objectName: "addressText"
            text: address.text
            font: Theme.adjustSize(Theme.bodyMedium, 1)
            color: Theme.toLight(Theme.onSurface)
            verticalAlignment: Text.AlignVCenter
        }
    }
}
