import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The colour pop-up of the theme menu: the built-in colour and the theme colours in a grid, the
// chosen one ringed.
Popup {
    id: root
    required property LoginViewModel vm
    // The wide layout's grid: ten columns instead of five.
    property bool wide: false
    objectName: "colorDialog"
    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    padding: 20
    background: Rectangle {
        radius: 16
        color: Theme.surfaceContainerHigh
    }
    contentItem: ColumnLayout {
        spacing: 16
        RowLayout {
            spacing: 10
            MaterialIcon {
                code: 0xe46b
                size: 22
                color: Theme.primary
            }
            Text {
                text: L10n.themeColor
                font.bold: true
                font.pixelSize: 20
                color: Theme.onSurface
            }
        }
        Text {
            Layout.fillWidth: true
            text: L10n.themeDesc
            font.pixelSize: 14
            color: Theme.fixed.grey600
            wrapMode: Text.Wrap
        }
        GridLayout {
            id: colorGrid
            Layout.fillWidth: true
            columns: root.wide ? 10 : 5
            columnSpacing: root.wide ? 8 : 12
            rowSpacing: root.wide ? 8 : 12
            readonly property real cell: (width - columnSpacing * (columns - 1)) / columns
            Repeater {
                model: root.vm.colorChoices
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    Layout.preferredWidth: colorGrid.cell
                    Layout.preferredHeight: colorGrid.cell
                    radius: width / 2
                    color: modelData.argb === undefined || modelData.argb === null
                           ? Theme.primary : Qt.rgba(((modelData.argb >>> 16) & 0xff) / 255,
                                                     ((modelData.argb >>> 8) & 0xff) / 255,
                                                     (modelData.argb & 0xff) / 255, 1)
                    border.color: modelData.selected ? "white" : "transparent"
                    border.width: modelData.selected ? (root.wide ? 2 : 3) : 0
                    Behavior on border.width {
                        NumberAnimation {
                            duration: 150
                        }
                    }
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: modelData.selected
                        code: 0xe156
                        size: root.wide ? 16 : 22
                        color: "white"
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            root.vm.setPrimaryColor(modelData.argb === undefined ? null : modelData.argb)
                            root.close()
                        }
                    }
                }
            }
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: L10n.cancel
            flat: true
            onClicked: root.close()
        }
    }
}
