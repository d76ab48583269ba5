import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// The frame of the TUN and system-proxy tiles: header, the "Options" caption and a switch; a
// tap on the card opens the tile's sheet.
Item {
    id: root
    required property string label
    required property int iconCode
    property bool checked: false
    signal toggled(bool value)
    signal opened()
    implicitHeight: 84

    CommonCard {
        objectName: "tileCard"
        anchors.fill: parent
        cardType: CommonCard.Filled
        infoLabel: root.label
        infoIcon: root.iconCode
        onClicked: root.opened()
        Item {
            width: parent.width
            implicitHeight: row.implicitHeight + 12
            RowLayout {
                id: row
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 8; topMargin: 4 }
                TooltipText {
                    Layout.fillWidth: true
                    text: L10n.options
                    font: Theme.adjustSize(Theme.titleSmall, -2)
                    color: Theme.toLight(Theme.onSurface)
                }
                CommonSwitch {
                    objectName: "tileSwitch"
                    checked: root.checked
                    Accessible.name: root.label
                    onClicked: {
                        const value = checked
                        checked = Qt.binding(function() { return root.checked })
                        root.toggled(value)
                    }
                }
            }
        }
    }
}
