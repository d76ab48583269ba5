pragma ComponentBehavior: Bound

import QtQuick
import Orvane.Widgets.Grid

// The grid kit on one page: the editable grid in edit mode, the donut chart, the colour
// previews and an open container. Its width decides the layout, as a page's does.
Flickable {
    id: page

    property color surface: "#fffbfe"
    property color textColor: "#1c1b1f"
    property color surfaceContainer: "#f3edf7"
    property color primary: "#6750a4"

    contentWidth: width
    contentHeight: column.implicitHeight + 32
    clip: true

    Rectangle {
        anchors.fill: parent
        color: page.surface
        z: -1
    }

    Column {
        id: column
        x: 16
        y: 16
        width: page.width - 32
        spacing: 24

        SuperGrid {
            id: dashboard
            width: column.width
            height: implicitHeight
            crossAxisCount: page.width < 600 ? 8 : 16
            initialItems: [
                { "name": "Network speed", "crossAxisCellCount": 8, "tone": "#e8def8" },
                { "name": "Traffic usage", "crossAxisCellCount": 4, "tone": "#ffd8e4" },
                { "name": "Outbound mode", "crossAxisCellCount": 4, "tone": "#d0e4ff" },
                { "name": "Local address", "crossAxisCellCount": 4, "tone": "#c4eed0" },
                { "name": "Memory", "crossAxisCellCount": 4, "tone": "#fdf0c4" }
            ]
            Component.onCompleted: dashboard.isEdit = true
            delegate: Rectangle {
                required property var itemData
                implicitHeight: 96
                radius: 12
                color: itemData.tone
                Text {
                    anchors.centerIn: parent
                    text: parent.itemData.name
                    color: page.textColor
                }
            }
        }

        Flow {
            width: column.width
            spacing: 24

            DonutChart {
                id: donut
                width: page.width < 600 ? 120 : 180
                height: donut.width
                segments: [
                    { "value": 120, "color": page.primary },
                    { "value": 900, "color": "#7d5260" }
                ]
            }

            Grid {
                width: 3 * 88 + 2 * 16
                crossAxisCount: 3
                mainAxisSpacing: 16
                crossAxisSpacing: 16

                ColorSchemeBox {
                    selected: true
                    accessibleName: "System colours"
                }
                ColorSchemeBox {
                    seedColor: "#3f51b5"
                    primary: "#3f51b5"
                    secondary: "#5b5d72"
                    tertiary: "#77536d"
                    accessibleName: "#3f51b5"
                }
                ColorSchemeBox {
                    seedColor: "#4caf50"
                    primary: "#2b6c2f"
                    secondary: "#52634f"
                    tertiary: "#39656b"
                    accessibleName: "#4caf50"
                }
            }
        }

        OpenContainer {
            id: container
            width: Math.min(column.width, 360)
            height: 56
            accessibleName: "Open details"
            navigator: page
            closedBuilder: Rectangle {
                radius: 12
                color: page.surfaceContainer
                Text {
                    anchors.centerIn: parent
                    text: "Open details"
                    color: page.textColor
                }
            }
            openBuilder: Rectangle {
                color: page.surface
                MouseArea {
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close details"
                    onClicked: container.closeContainer(undefined)
                }
                Text {
                    anchors.centerIn: parent
                    text: "Details"
                    color: page.textColor
                }
            }
        }
    }
}
