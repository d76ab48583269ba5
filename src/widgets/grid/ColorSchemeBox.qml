pragma ComponentBehavior: Bound

import QtQuick
import Orvane.Widgets.Grid

// Preview tile of a theme colour: a card with a circle showing the scheme's primary (left half),
// secondary (top right) and tertiary (bottom right) colours. A null seed stands for the system's
// colours and is marked with a picker icon. The colours are those of the scheme the preview
// stands for; the caller derives them from the seed.
Item {
    id: box

    property var seedColor: null
    property bool selected: false
    property string accessibleName: ""

    property color primary: "#6750a4"
    property color secondary: "#625b71"
    property color tertiary: "#7d5260"
    property color secondaryContainer: "#e8def8"
    property color surfaceContainer: "#f3edf7"
    property color contentColor: "#1c1b1f"
    property color iconColor: "#49454f"
    property color inversePrimary: "#d0bcff"
    property string iconFamily: "Material Icons"

    signal pressed

    implicitWidth: 88
    implicitHeight: width

    Rectangle {
        id: card
        width: box.width
        height: box.width
        radius: 12
        clip: true
        color: box.selected ? box.secondaryContainer : box.surfaceContainer
        border.width: 1
        border.color: {
            if (tap.containsMouse || tap.pressed || tap.activeFocus)
                return Qt.rgba(box.primary.r, box.primary.g, box.primary.b, box.selected ? 0.8 : 0.6);
            return box.selected ? box.primary : Qt.rgba(box.contentColor.r, box.contentColor.g, box.contentColor.b, 0.15);
        }

        MouseArea {
            id: tap
            anchors.fill: parent
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: box.accessibleName
            Accessible.checkable: true
            Accessible.checked: box.selected
            Accessible.onPressAction: box.pressed()
            onClicked: box.pressed()
        }

        // 72 × 72 circle inside 8 px of padding, laid out by the grid: one tall cell, two small.
        Item {
            id: circle
            x: (card.width - 72) / 2
            y: (card.height - 72) / 2
            width: 72
            height: 72

            Grid {
                width: circle.width
                crossAxisCount: 2
                mainAxisSpacing: 0
                crossAxisSpacing: 0

                Repeater {
                    model: [
                        { "cells": 2, "tone": box.primary },
                        { "cells": 1, "tone": box.secondary },
                        { "cells": 1, "tone": box.tertiary }
                    ]

                    // The cell's part of one circle centred on the whole preview.
                    delegate: Item {
                        id: piece
                        required property var modelData
                        GridItem.crossAxisCellCount: 1
                        GridItem.mainAxisCellCount: piece.modelData.cells
                        clip: true

                        Rectangle {
                            x: -piece.x
                            y: -piece.y
                            width: 72
                            height: 72
                            radius: 36
                            antialiasing: true
                            color: piece.modelData.tone
                        }
                    }
                }
            }
        }

        // Selection badge in the middle of the card.
        Rectangle {
            visible: box.selected
            anchors.centerIn: parent
            width: 24
            height: 24
            radius: 12
            color: box.inversePrimary

            Text {
                anchors.centerIn: parent
                font.family: box.iconFamily
                font.pixelSize: 16
                color: box.contentColor
                text: "\ue5ca" // check
            }
        }

        Text {
            visible: box.seedColor === null || box.seedColor === undefined
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 4
            anchors.bottomMargin: 4
            font.family: box.iconFamily
            font.pixelSize: 20
            color: box.iconColor
            text: "\ue3b8" // colorize
        }
    }
}
