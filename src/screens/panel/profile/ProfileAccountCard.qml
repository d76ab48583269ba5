import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The account card: avatar, e-mail and plan; collapsed, the balance and traffic lines and the
// usage bar; expanded, the expiry, traffic, the two balances and the commission actions.
ProfileCard {
    id: root
    objectName: "accountCard"
    required property ProfileViewModel vm
    signal transferPressed()
    signal withdrawPressed()

    readonly property color expiryColor: root.vm.expiryTone === "primary" ? Theme.primary
                                         : root.vm.expiryTone === "error" ? Theme.error : Theme.onSurfaceVariant

    // One of the two balances of the expanded section.
    component BalanceTile: Rectangle {
        id: tile
        property string label
        property string value
        property color ink
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: tileText.implicitHeight + 32
        radius: 12
        Column {
            id: tileText
            x: 16
            y: 16
            width: tile.width - 32
            spacing: 4
            Text {
                width: parent.width
                text: tile.label
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: tile.ink
            }
            Text {
                objectName: "tileValue"
                width: parent.width
                text: tile.value
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.toBold(Theme.titleMedium)
                color: tile.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: tile.label + " " + tile.value
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        // The tile: a tap anywhere opens or closes the card; the avatar opens the password page.
        AbstractButton {
            id: tile
            objectName: "accountTile"
            padding: 0
            Layout.fillWidth: true
            implicitHeight: tileRow.implicitHeight + 24
            Accessible.role: Accessible.Button
            Accessible.name: root.vm.email
            Accessible.description: root.vm.isExpanded ? "" : L10n.expand
            onClicked: root.vm.toggleExpanded()
            background: Rectangle {
                radius: 12
                color: Theme.onSurface
                opacity: tile.pressed ? 0.12 : (tile.hovered ? 0.04 : 0)
            }
            contentItem: Item {
                RowLayout {
                    id: tileRow
                    x: 16
                    y: 12
                    width: tile.width - 32
                    spacing: 16
                    AbstractButton {
                        id: avatar
                        objectName: "avatar"
                        padding: 0
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 56
                        implicitHeight: 56
                        Accessible.role: Accessible.Button
                        Accessible.name: L10n.changePassword
                        onClicked: root.vm.openRoute("/change_password")
                        background: Rectangle {
                            radius: 28
                            color: Theme.primary
                        }
                        contentItem: Text {
                            text: root.vm.avatarLetter
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font: Theme.toBold(Theme.titleLarge)
                            color: Theme.onPrimary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            objectName: "accountEmail"
                            Layout.fillWidth: true
                            text: root.vm.email
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.toBold(Theme.titleMedium)
                            color: Theme.onSurface
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "accountPlan"
                            Layout.fillWidth: true
                            visible: root.vm.planName.length > 0
                            text: root.vm.planName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.bodyMedium
                            color: Theme.primary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Item { Layout.preferredHeight: 4; visible: !root.vm.isExpanded }
                        Text {
                            objectName: "accountBalanceLine"
                            Layout.fillWidth: true
                            visible: !root.vm.isExpanded
                            text: L10n.balance + ": " + root.vm.balanceText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.bodyMedium
                            color: Theme.onSurfaceVariant
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "accountTrafficLine"
                            Layout.fillWidth: true
                            visible: !root.vm.isExpanded
                            text: L10n.alreadyTraffic + ": " + root.vm.trafficText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.bodyMedium
                            color: Theme.onSurfaceVariant
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    MaterialIcon {
                        objectName: "expandIcon"
                        Layout.alignment: Qt.AlignVCenter
                        code: 0xE246
                        rotation: root.vm.isExpanded ? 180 : 0
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }

        ProfileUsageBar {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            visible: !root.vm.isExpanded
            progress: root.vm.progress
            tone: root.vm.usageTone
        }

        Rectangle {
            Layout.fillWidth: true
            visible: root.vm.isExpanded
            implicitHeight: 1
            color: Theme.outlineVariant
        }

        // The expanded section.
        ColumnLayout {
            objectName: "expandedSection"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: root.vm.isExpanded
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                MaterialIcon { code: 0xE13F; size: 20; color: Theme.primary }
                Text {
                    text: L10n.subscriptionInfo
                    textFormat: Text.PlainText
                    font: Theme.toBold(Theme.titleSmall)
                    color: Theme.onSurface
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
                AbstractButton {
                    id: expiry
                    objectName: "expiryText"
                    padding: 0
                    text: root.vm.expiryText
                    Layout.maximumWidth: 180
                    Accessible.role: Accessible.Button
                    Accessible.name: expiry.text
                    onClicked: root.vm.tapExpiry()
                    contentItem: Text {
                        text: expiry.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodyMedium.pixelSize
                        font.family: Theme.bodyMedium.family
                        font.underline: root.vm.expiryUnderlined
                        color: root.expiryColor
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Text {
                    text: L10n.alreadyTraffic
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "expandedTraffic"
                    text: root.vm.trafficText
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            ProfileUsageBar {
                Layout.fillWidth: true
                Layout.topMargin: 8
                progress: root.vm.progress
                tone: root.vm.usageTone
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 15
                implicitHeight: 1
                color: Theme.outlineVariant
            }
            RowLayout {
                spacing: 8
                MaterialIcon { code: 0xE042; size: 20; color: Theme.onSurfaceVariant }
                Text {
                    text: L10n.accountInfo
                    textFormat: Text.PlainText
                    font: Theme.toBold(Theme.titleSmall)
                    color: Theme.onSurface
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 12
                BalanceTile {
                    objectName: "balanceTile"
                    label: L10n.balance
                    value: root.vm.balanceText
                    color: Theme.primaryContainer
                    ink: Theme.onPrimaryContainer
                }
                BalanceTile {
                    objectName: "commissionTile"
                    label: L10n.commissionBalance
                    value: root.vm.commissionText
                    color: Theme.secondaryContainer
                    ink: Theme.onSecondaryContainer
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 12
                FilledButton {
                    objectName: "transferButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    iconCode: 0xED25
                    text: L10n.transfer
                    fill: "transparent"
                    ink: enabled ? Theme.primary : Theme.toLighter(Theme.onSurface)
                    enabled: root.vm.commissionActionsEnabled
                    onClicked: root.transferPressed()
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: "transparent"
                        border.width: 1
                        border.color: parent.enabled ? Theme.outline : Theme.toSoft(Theme.onSurface)
                    }
                }
                FilledButton {
                    objectName: "withdrawButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    iconCode: 0xE481
                    text: L10n.withdraw
                    ink: enabled ? Theme.onPrimary : Theme.toLighter(Theme.onSurface)
                    enabled: root.vm.commissionActionsEnabled
                    onClicked: root.withdrawPressed()
                }
            }
        }
    }
}
