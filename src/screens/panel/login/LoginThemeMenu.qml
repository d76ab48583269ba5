import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The theme button at the top left, with a dot for a fixed light or dark mode, and its menu:
// the three modes, pure black and the colour entry.
LoginSelectorButton {
    id: root
    required property LoginViewModel vm
    // The colour entry was chosen: the page opens its colour pop-up.
    signal colorRequested()
    objectName: "themeButton"
    tip: L10n.themeMode
    onClicked: themeMenu.open()
    Item {
        width: 24
        height: 24
        MaterialIcon {
            code: 0xf24f
            size: 24
            color: "white"
        }
        Rectangle {
            visible: root.vm.themeMode !== "system"
            width: 10
            height: 10
            radius: 5
            x: parent.width - width - 1
            y: parent.height - height - 1
            border.color: "white"
            border.width: 1
            color: root.vm.themeMode === "light" ? Theme.fixed.amber500 : Theme.fixed.indigo500
        }
    }
    Popup {
        id: themeMenu
        objectName: "themeMenu"
        y: parent.height + 10
        padding: 8
        background: Rectangle {
            radius: 16
            color: Theme.surfaceContainer
            border.color: Qt.rgba(0, 0, 0, 0.08)
        }
        contentItem: Column {
            width: 240
            Repeater {
                model: [{
                        "mode": "system",
                        "icon": 0xe10c,
                        "text": L10n.auto_
                    }, {
                        "mode": "light",
                        "icon": 0xe37a,
                        "text": L10n.light
                    }, {
                        "mode": "dark",
                        "icon": 0xe1b0,
                        "text": L10n.dark
                    }]
                delegate: ItemDelegate {
                    required property var modelData
                    readonly property bool current: root.vm.themeMode === modelData.mode
                    width: 240
                    height: 48
                    onClicked: {
                        root.vm.setThemeMode(modelData.mode)
                        themeMenu.close()
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        MaterialIcon {
                            code: modelData.icon
                            size: 20
                            color: parent.parent.current ? Theme.primary : Theme.onSurfaceVariant
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.text
                            color: parent.parent.current ? Theme.primary : Theme.onSurface
                            font.bold: parent.parent.current
                            font.pixelSize: 14
                        }
                        MaterialIcon {
                            visible: parent.parent.current
                            code: 0xe156
                            size: 18
                            color: Theme.primary
                        }
                    }
                }
            }
            Rectangle {
                width: 240
                height: 1
                color: Theme.outlineVariant
            }
            ItemDelegate {
                objectName: "pureBlackEntry"
                width: 240
                height: 48
                onClicked: {
                    root.vm.togglePureBlack()
                    themeMenu.close()
                }
                contentItem: RowLayout {
                    spacing: 12
                    MaterialIcon {
                        code: 0xf04d8
                        size: 20
                        color: root.vm.pureBlack ? Theme.primary : Theme.onSurfaceVariant
                    }
                    Text {
                        Layout.fillWidth: true
                        text: L10n.pureBlackMode
                        color: Theme.onSurface
                        font.pixelSize: 14
                    }
                    CommonSwitch {
                        checked: root.vm.pureBlack
                        onToggled: {
                            root.vm.setPureBlack(checked)
                            themeMenu.close()
                        }
                    }
                }
            }
            Rectangle {
                width: 240
                height: 1
                color: Theme.outlineVariant
            }
            ItemDelegate {
                objectName: "colorEntry"
                width: 240
                height: 48
                onClicked: {
                    themeMenu.close()
                    root.colorRequested()
                }
                contentItem: RowLayout {
                    spacing: 12
                    MaterialIcon {
                        code: 0xe46b
                        size: 20
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
                    }
                    Text {
                        Layout.fillWidth: true
                        text: L10n.themeColor
                        color: Theme.onSurface
                        font.weight: Font.Medium
                        font.pixelSize: 14
                    }
                    Rectangle {
                        width: 24
                        height: 24
                        radius: 12
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
