import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// Tile: campus network mode. The switch follows the settings only: moving it starts a run, and
// it shows the new position once the run has changed them.
Item {
    id: root
    objectName: "campusNetworkTile"
    implicitHeight: 84
    readonly property alias model: campus

    CampusNetworkModel { id: campus }

    CommonCard {
        objectName: "campusCard"
        anchors.fill: parent
        cardType: CommonCard.Filled
        infoLabel: L10n.campusnetworkmode
        infoIcon: 0xE559
        // A tap on the card itself does nothing.
        Item {
            width: parent.width
            implicitHeight: row.implicitHeight + 12
            RowLayout {
                id: row
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 8; topMargin: 4 }
                Item { Layout.fillWidth: true }
                CommonSwitch {
                    objectName: "campusSwitch"
                    checked: campus.isOn
                    Accessible.name: L10n.campusnetworkmode
                    onClicked: {
                        const value = checked
                        checked = Qt.binding(function() { return campus.isOn })
                        campus.change(value)
                    }
                }
            }
        }
    }
}
