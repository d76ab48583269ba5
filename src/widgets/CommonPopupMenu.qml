pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Orvane.Widgets

// A card of actions, one row each with dividers between them; every row is as wide as the widest.
// Danger actions draw icon and label in the error colour. Choosing one closes the pop-up first,
// then runs the action.
Item {
    id: root
    property list<ActionItemData> items
    readonly property int dividerCount: Math.max(0, root.items.length - 1)

    function rowWidth(item: ActionItemData): real {
        const icon = item.icon !== 0 ? root.iconSizeOf(item) + 16 : 0
        return 16 + icon + Math.ceil(Measure.computeTextSize(item.label, Theme.bodyMedium, 1, -1).width) + 64
    }
    function iconSizeOf(item: ActionItemData): real { return item.iconSize > 0 ? item.iconSize : 18 }
    readonly property real menuWidth: {
        let w = 0
        for (let i = 0; i < root.items.length; ++i)
            w = Math.max(w, root.rowWidth(root.items[i]))
        return w
    }
    // The pop-up layer this menu sits in, if any.
    // Reached by its function at run time; this Qt version's compiled casts to QML-defined
    // types do not hold.
    function routeOf(item: Item): var {
        if (item === null)
            return null
        return item.objectName === "popupRoute" ? item : root.routeOf(item.parent)
    }
    function choose(item: ActionItemData): void {
        const route = root.routeOf(root.parent)
        if (route)
            route.close()
        item.pressed()
    }

    // The card's default margin.
    implicitWidth: root.menuWidth + 8
    implicitHeight: column.implicitHeight + 8

    RectangularGlow {
        anchors.fill: card
        glowRadius: 6
        spread: 0.1
        cornerRadius: 12 + 6
        color: Theme.toSoft(Theme.shadow)
    }
    Rectangle {
        id: card
        objectName: "popupMenuCard"
        anchors { fill: parent; margins: 4 }
        radius: 12
        color: Theme.surfaceContainer
        antialiasing: true
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
            Repeater {
                model: root.items
                delegate: ColumnLayout {
                    id: entry
                    required property ActionItemData modelData
                    required property int index
                    readonly property color tone: entry.modelData.type === ActionItemData.Danger ? Theme.error
                                                                                                 : Theme.onSurfaceVariant
                    Layout.fillWidth: true
                    spacing: 0
                    MouseArea {
                        objectName: "popupMenuItem"
                        Layout.fillWidth: true
                        implicitHeight: itemRow.implicitHeight + 28
                        hoverEnabled: true
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: entry.modelData.label
                        Accessible.onPressAction: root.choose(entry.modelData)
                        onClicked: root.choose(entry.modelData)
                        Rectangle { anchors.fill: parent; color: Theme.onSurface; opacity: parent.pressed ? 0.1 : (parent.containsMouse ? 0.06 : 0) }
                        RowLayout {
                            id: itemRow
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                                      leftMargin: 16; rightMargin: 64 }
                            spacing: 16
                            MaterialIcon {
                                objectName: "popupMenuIcon"
                                visible: entry.modelData.icon !== 0
                                code: entry.modelData.icon
                                size: root.iconSizeOf(entry.modelData)
                                color: entry.tone
                            }
                            Text {
                                objectName: "popupMenuLabel"
                                Layout.fillWidth: true
                                text: entry.modelData.label
                                textFormat: Text.PlainText
                                font: Theme.bodyMedium
                                color: entry.tone
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Rectangle {
                        objectName: "popupMenuDivider"
                        visible: entry.index < root.items.length - 1
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Theme.outlineVariant
                    }
                }
            }
        }
    }
}
