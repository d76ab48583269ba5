import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Widgets.Grid
import Orvane.Screens.Client

// Tile: total upload and download since the start, as a donut and two value rows.
Item {
    id: root
    objectName: "trafficUsageTile"
    implicitHeight: 184

    TrafficUsageModel { id: traffic }
    readonly property color upColor: Theme.blendDarken(Theme.surfaceContainerHigh, 0.2)
    readonly property color downColor: Theme.blendDarken(Theme.primaryContainer, 0.3)
    readonly property real legendTextWidth: Math.max(
        Measure.computeTextSize(L10n.upload, Theme.bodySmall, 1, -1).width,
        Measure.computeTextSize(L10n.download, Theme.bodySmall, 1, -1).width)

    CommonCard {
        id: card
        anchors.fill: parent
        cardType: CommonCard.Filled
        infoLabel: L10n.trafficUsage
        infoIcon: 0xE1B3
        Item {
            width: card.width
            height: card.height - 40
            ColumnLayout {
                anchors { fill: parent; leftMargin: 16; rightMargin: 16; bottomMargin: 16 }
                spacing: 0
                Item {
                    id: chartRow
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property real chartSize: Math.max(0, chartRow.height - 24)
                    DonutChart {
                        id: donut
                        objectName: "trafficDonut"
                        // Anchored, not placed: the legend takes the other side in right-to-left text.
                        anchors { left: parent.left; top: parent.top; topMargin: 12 }
                        width: chartRow.chartSize
                        height: chartRow.chartSize
                        duration: 300
                        segments: [
                            { "value": traffic.upBytes, "color": root.upColor },
                            { "value": traffic.downBytes, "color": root.downColor }
                        ]
                    }
                    Column {
                        objectName: "trafficLegend"
                        readonly property real room: chartRow.width - donut.width - 8
                        visible: traffic.legendFits(root.legendTextWidth, room)
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        width: Math.max(0, room)
                        spacing: 4
                        Repeater {
                            model: [
                                { "text": L10n.upload, "color": root.upColor },
                                { "text": L10n.download, "color": root.downColor }
                            ]
                            delegate: Row {
                                required property var modelData
                                spacing: 4
                                Rectangle { width: 20; height: 8; radius: 2; color: parent.modelData.color; anchors.verticalCenter: parent.verticalCenter }
                                Text { text: parent.modelData.text; font: Theme.bodySmall; color: Theme.onSurface; elide: Text.ElideRight }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    MaterialIcon { code: 0xE0A0; size: 14; color: root.upColor }
                    Text { objectName: "upValue"; text: traffic.upValue; font: Theme.bodySmall; color: Theme.onSurface; Accessible.name: L10n.upload + " " + text }
                    Item { Layout.fillWidth: true }
                    Text { objectName: "upUnit"; text: traffic.upUnit; font: Theme.bodySmall; color: Theme.toLighter(Theme.onSurface) }
                }
                Item { Layout.preferredHeight: 8 }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    MaterialIcon { code: 0xE097; size: 14; color: root.downColor }
                    Text { objectName: "downValue"; text: traffic.downValue; font: Theme.bodySmall; color: Theme.onSurface; Accessible.name: L10n.download + " " + text }
                    Item { Layout.fillWidth: true }
                    Text { objectName: "downUnit"; text: traffic.downUnit; font: Theme.bodySmall; color: Theme.toLighter(Theme.onSurface) }
                }
            }
        }
    }
}
