import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// A chip: `Delete` chips carry a delete control that calls the handler, `Action` chips call it
// when pressed.
AbstractButton {
    id: root
    enum ChipType { Action, Delete }
    property string label
    property int chipType: CommonChip.Action
    property Component avatar: null
    signal triggered()

    implicitHeight: 32
    implicitWidth: root.implicitContentWidth + 16
    Accessible.role: Accessible.Button
    Accessible.name: root.label
    onClicked: if (root.chipType === CommonChip.Action) root.triggered()

    background: Rectangle {
        radius: 8
        color: root.hovered ? Theme.toSoft(Theme.onSurface) : "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.outlineVariant.r, Theme.outlineVariant.g, Theme.outlineVariant.b, 1)
    }
    leftPadding: 8
    rightPadding: 8
    topPadding: 0
    bottomPadding: 0
    contentItem: RowLayout {
        spacing: 4
        KitLoader { sourceComponent: root.avatar; visible: item !== null }
        Text {
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            text: root.label
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
        IconButton {
            objectName: "chipDelete"
            visible: root.chipType === CommonChip.Delete
            implicitWidth: 18
            implicitHeight: 18
            iconSize: 18
            iconCode: 0xe16a
            label: L10n.delete_ + " " + root.label
            onClicked: root.triggered()
        }
    }
}
