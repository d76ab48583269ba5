pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.L10n
import Orvane.Widgets

// The home screen's destinations: a bottom bar in the mobile view, a rail otherwise.
Item {
    id: root
    objectName: root.mobile ? "navigationBar" : "navigationRail"

    required property bool mobile
    // label, title and icon of each destination.
    required property var items
    required property int selectedIndex
    property bool showLabel: false

    signal selected(int index)
    signal toggleLabels()

    implicitHeight: root.mobile ? 65 : 0
    implicitWidth: root.mobile ? 0 : rail.implicitWidth
    // The bottom slot sizes the bar by its anchors and may hand it no height; the bar keeps its own.
    onHeightChanged: if (root.mobile && root.height !== 65) root.height = 65

    // The destination glyph in its circle; the selected one filled and lifted.
    component DestinationIcon: Item {
        id: icon
        required property int code
        required property bool isSelected
        implicitWidth: (icon.isSelected ? 22 : 20) + 16
        implicitHeight: icon.implicitWidth
        // The selected one lifted by a primary shadow at 25 % (offset 2 down, blur 10, spread 1).
        RectangularGlow {
            objectName: "destinationShadow"
            visible: icon.isSelected
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            glowRadius: 5
            spread: 0.2
            cornerRadius: width / 2 + glowRadius
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: icon.isSelected ? Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g, Theme.primaryContainer.b, 0.8) : "transparent"
            border.width: 0
        }
        MaterialIcon {
            anchors.centerIn: parent
            code: icon.code
            size: icon.isSelected ? 22 : 20
            color: icon.isSelected ? Theme.primary : Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.75)
        }
    }

    // Mobile: a rounded bar along the bottom.
    Rectangle {
        id: bar
        visible: root.mobile
        anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
        color: Theme.surface
        radius: 16
        Rectangle {
            id: topLeftRadiusHack
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 16
            color: Theme.surface
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.top }
            height: 3
            gradient: Gradient {
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.05) }
            }
        }
        Row {
            anchors.fill: parent
            Repeater {
                model: root.items
                delegate: AbstractButton {
                    id: destination
                    required property var modelData
                    required property int index
                    readonly property bool isSelected: destination.index === root.selectedIndex
                    objectName: "destination-" + destination.modelData.label
                    width: bar.width / Math.max(1, root.items.count)
                    height: bar.height
                    Accessible.role: Accessible.PageTab
                    Accessible.name: destination.modelData.title
                    Accessible.selected: destination.isSelected
                    onClicked: root.selected(destination.index)
                    contentItem: Item {
                        Column {
                            anchors.centerIn: parent
                            spacing: 2
                            DestinationIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                code: destination.modelData.icon
                                isSelected: destination.isSelected
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: destination.modelData.title
                                font.pixelSize: destination.isSelected ? 12 : 11
                                font.weight: destination.isSelected ? Font.Bold : Font.Normal
                                font.letterSpacing: destination.isSelected ? 0.5 : 0
                                color: destination.isSelected ? Theme.primary
                                     : Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.9)
                            }
                        }
                    }
                    background: null
                }
            }
        }
    }

    // Laptop and desktop: a rail with the label toggle below it.
    Rectangle {
        id: rail
        visible: !root.mobile
        anchors { top: parent.top; bottom: parent.bottom }
        implicitWidth: 80
        width: implicitWidth
        color: Theme.surfaceContainerHigh
        Behavior on color { ColorAnimation { duration: 200 } }
        Flickable {
            id: railScroll
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: menuButton.top; bottomMargin: 16 }
            contentHeight: railColumn.implicitHeight
            clip: true
            Item {
                width: railScroll.width
                height: Math.max(railScroll.height, railColumn.implicitHeight)
                Column {
                    id: railColumn
                    anchors.centerIn: parent
                    width: parent.width
                    Repeater {
                        model: root.items
                        delegate: AbstractButton {
                            id: railItem
                            required property var modelData
                            required property int index
                            readonly property bool isSelected: railItem.index === root.selectedIndex
                            objectName: "destination-" + railItem.modelData.label
                            width: railColumn.width
                            height: (railItem.isSelected ? 40 : 36) + (root.showLabel ? 24 : 0) + 16
                            Accessible.role: Accessible.PageTab
                            Accessible.name: railItem.modelData.title
                            Accessible.selected: railItem.isSelected
                            onClicked: root.selected(railItem.index)
                            background: null
                            contentItem: Item {
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 4
                                    Rectangle {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 56
                                        height: 32 + (railItem.isSelected ? 8 : 4)
                                        radius: height / 2
                                        color: railItem.isSelected ? Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g, Theme.primaryContainer.b, 0.5) : "transparent"
                                        DestinationIcon {
                                            anchors.centerIn: parent
                                            code: railItem.modelData.icon
                                            isSelected: railItem.isSelected
                                        }
                                    }
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        visible: root.showLabel
                                        text: railItem.modelData.title
                                        font.family: Theme.labelLarge.family
                                        font.pixelSize: Theme.labelLarge.pixelSize
                                        font.weight: railItem.isSelected ? Font.Bold : Theme.labelLarge.weight
                                        font.letterSpacing: 0.5
                                        color: railItem.isSelected ? Theme.primary
                                             : Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.8)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        IconButton {
            id: menuButton
            objectName: "railLabelToggle"
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 16 }
            iconCode: 0xE3DC
            // Says what a press does: the hot key's "Show/Hide" is the window's, not the rail's.
            label: root.showLabel ? L10n.hideNavigationLabels : L10n.showNavigationLabels
            onClicked: root.toggleLabels()
        }
    }
}
