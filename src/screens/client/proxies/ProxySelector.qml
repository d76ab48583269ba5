import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets
import Orvane.L10n
import Orvane.Screens.Client

// The dashboard's node tile: the main group's node and delay; a tap opens the node sheet, or,
// without a usable subscription, a red snack bar leading to the plans page.
Item {
    id: root
    objectName: "proxySelector"
    readonly property bool narrow: KitEnvironment.viewWidth < 400
    readonly property alias model: selectorModel

    implicitHeight: card.implicitHeight + 8
    implicitWidth: 320

    ProxySelectorModel {
        id: selectorModel
        onOpenSheetRequested: root.openSheet()
        onAlertRequested: (message, plansIndex) => root.showAlert(message, plansIndex)
    }

    function openSheet(): void {
        if (selectorModel.groupNames.length === 0)
            return
        selectorModel.sheetOpened()
        ProxyScreen.rememberCurrentGroup() // it opens on the current group
        const sheet = sheetComponent.createObject(root.Window.contentItem, { selector: selectorModel, narrow: root.narrow })
        sheet.open()
    }

    function showAlert(message: string, plansIndex: int): void {
        alertComponent.createObject(root.Window.contentItem, { text: message, plansIndex: plansIndex })
    }

    Component {
        id: sheetComponent
        ProxyNodeSheet {}
    }

    Component {
        id: alertComponent
        Rectangle {
            id: alert
            objectName: "subscriptionAlert"
            property alias text: alertText.text
            property int plansIndex: -1
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
            implicitHeight: 48
            radius: 8
            z: 1500
            color: Theme.fixed.red500
            Accessible.role: Accessible.AlertMessage
            Accessible.name: alertText.text
            RowLayout {
                anchors { fill: parent; leftMargin: 16; rightMargin: 8 }
                Text {
                    id: alertText
                    Layout.fillWidth: true
                    color: "white"
                    font: Theme.bodyMedium
                    elide: Text.ElideRight
                }
                AbstractButton {
                    objectName: "buyPlanAction"
                    visible: alert.plansIndex >= 0
                    text: L10n.buyPlan
                    padding: 8
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    contentItem: Text { text: L10n.buyPlan; color: "white"; font: Theme.labelLarge }
                    onClicked: {
                        ProxyScreen.toPage(alert.plansIndex)
                        alert.destroy()
                    }
                }
            }
            Timer { running: true; interval: 3000; onTriggered: alert.destroy() }
        }
    }

    CommonCard {
        id: card
        objectName: "proxySelectorCard"
        anchors { left: parent.left; right: parent.right; leftMargin: 2; rightMargin: 2; verticalCenter: parent.verticalCenter }
        accessibleName: L10n.nodeSelection + ": " + selectorModel.nodeLine
        selected: selectorModel.active
        onClicked: selectorModel.tap()

        RowLayout {
            width: card.width
            spacing: root.narrow ? 12 : 16
            Item { Layout.preferredWidth: (root.narrow ? 16 : 20) - parent.spacing; Layout.preferredHeight: 1 }
            Rectangle {
                Layout.topMargin: root.narrow ? 10 : 12
                Layout.bottomMargin: root.narrow ? 10 : 12
                implicitWidth: root.narrow ? 40 : 44
                implicitHeight: implicitWidth
                radius: width / 2
                color: selectorModel.active ? Theme.toSoft(Theme.primary) : Theme.surfaceVariant
                MaterialIcon {
                    anchors.centerIn: parent
                    code: 0xE366
                    size: root.narrow ? 20 : 22
                    color: selectorModel.active ? Theme.primary : Theme.onSurfaceVariant
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    text: L10n.nodeSelection
                    font.pixelSize: root.narrow ? 11 : 13
                    font.weight: Font.Medium
                    font.letterSpacing: 0.3
                    color: Qt.alpha(Theme.onSurface, 0.7)
                }
                EmojiText {
                    objectName: "nodeLine"
                    Layout.fillWidth: true
                    text: selectorModel.nodeLine
                    maximumLines: 1
                    wrapMode: Text.NoWrap
                    font.pixelSize: root.narrow ? 13 : 15
                    font.weight: Font.DemiBold
                    color: selectorModel.active ? Theme.primary : Qt.alpha(Theme.onSurface, 0.6)
                }
            }
            Rectangle {
                objectName: "delayBadge"
                visible: selectorModel.showDelay
                Layout.rightMargin: 8
                implicitHeight: root.narrow ? 22 : 26
                implicitWidth: delayText.implicitWidth + 16
                radius: 12
                color: Qt.alpha(selectorModel.delayColor, 0.12)
                border.width: 0.5
                border.color: Qt.alpha(selectorModel.delayColor, 0.3)
                Text {
                    id: delayText
                    anchors.centerIn: parent
                    text: selectorModel.showDelay ? selectorModel.delay + "ms" : ""
                    font.pixelSize: root.narrow ? 10 : 11
                    font.weight: Font.DemiBold
                    color: selectorModel.delayColor
                }
            }
            Rectangle {
                Layout.rightMargin: root.narrow ? 16 : 20
                implicitWidth: 28
                implicitHeight: 28
                radius: 14
                color: selectorModel.active ? Theme.toSoft(Theme.primary) : Theme.surfaceVariant
                MaterialIcon {
                    anchors.centerIn: parent
                    code: 0xE355
                    size: 18
                    color: selectorModel.active ? Theme.primary : Theme.onSurfaceVariant
                }
            }
        }
    }
}
