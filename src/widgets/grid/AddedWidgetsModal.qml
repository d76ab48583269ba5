pragma ComponentBehavior: Bound

import QtQuick
import Orvane.Widgets.Grid

// Body of the add sheet: every addable item in an eight-column grid, each with an add badge.
Flickable {
    id: modal
    objectName: "addedWidgetsModal"

    property var items: []
    // Builds an item's content; it receives the item in its `itemData` property.
    property Component delegate
    property color badgeColor: "#6750a4"
    property color badgeIconColor: "#ffffff"

    signal add(var item)

    contentWidth: width
    contentHeight: addGrid.implicitHeight + 32
    // As tall as its tiles: a bottom sheet takes the height of its body.
    implicitHeight: contentHeight
    clip: true

    Grid {
        id: addGrid
        x: 16
        y: 16
        width: modal.width - 32
        crossAxisCount: 8
        mainAxisSpacing: 16
        crossAxisSpacing: 16

        Repeater {
            model: modal.items
            delegate: AddedContainer {
                id: tile
                required property var modelData
                GridItem.crossAxisCellCount: tile.modelData.crossAxisCellCount ?? 1
                GridItem.mainAxisCellCount: tile.modelData.mainAxisCellCount ?? 0
                implicitHeight: tileContent.implicitHeight
                badgeColor: modal.badgeColor
                badgeIconColor: modal.badgeIconColor
                onAdded: modal.add(tile.modelData)

                ContentHost {
                    id: tileContent
                    anchors.fill: parent
                    delegate: modal.delegate
                    itemData: tile.modelData
                }
            }
        }
    }
}
