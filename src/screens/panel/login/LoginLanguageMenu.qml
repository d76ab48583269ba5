import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The language button at the top left and its menu: the system's language or one of the
// catalog's, the current one marked; the choice is stored and the catalog follows it.
LoginSelectorButton {
    id: root
    required property LoginViewModel vm
    objectName: "languageButton"
    tip: L10n.language
    onClicked: languageMenu.open()
    Row {
        spacing: 5
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            code: 0xe67b
            size: 22
            color: "white"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            text: root.vm.localeDisplayName
            color: "white"
            font.pixelSize: 12
            font.bold: true
        }
    }
    Popup {
        id: languageMenu
        objectName: "languageMenu"
        y: parent.height + 10
        padding: 8
        background: Rectangle {
            radius: 16
            color: Theme.surfaceContainer
            border.color: Qt.rgba(0, 0, 0, 0.08)
        }
        contentItem: Column {
            Repeater {
                model: root.vm.languageEntries
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "languageEntry"
                    width: 200
                    height: 48
                    Accessible.name: modelData.text
                    onClicked: {
                        // Closed first: the new language rebuilds the entries, this
                        // one with them.
                        const value = modelData.value
                        languageMenu.close()
                        root.vm.setLocale(value)
                    }
                    contentItem: Row {
                        spacing: 8
                        Item {
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            MaterialIcon {
                                visible: modelData.current
                                code: 0xe156
                                size: 18
                                color: Theme.primary
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.text
                            color: modelData.current ? Theme.primary : Theme.onSurface
                            font.bold: modelData.current
                            font.pixelSize: 14
                        }
                    }
                }
            }
        }
    }
}
