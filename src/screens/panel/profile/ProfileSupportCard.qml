import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The help-and-support card: orders and traffic detail, tickets, live chat, the official site
// and group links, the invitation and gift-card boxes, and tools and settings. Rows the cached
// remote configuration does not offer are left out.
ProfileCard {
    id: root
    objectName: "supportCard"
    required property ProfileViewModel vm
    signal ordersPressed()
    signal liveChatPressed()
    signal toolsPressed()
    padding: 16

    ColumnLayout {
        width: parent.width
        spacing: 0

        RowLayout {
            spacing: 8
            MaterialIcon { code: 0xE30B; size: 20; color: Theme.onSurfaceVariant }
            Text {
                text: L10n.helpAndSupport
                textFormat: Text.PlainText
                font: Theme.toBold(Theme.titleMedium)
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 10
            ProfileSupportButton {
                objectName: "ordersButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                iconCode: 0xF498
                title: L10n.orders
                fill: Theme.secondaryContainer
                ink: Theme.onSecondaryContainer
                onClicked: root.ordersPressed()
            }
            ProfileSupportButton {
                objectName: "trafficDetailButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                visible: root.vm.showTrafficDetail
                iconCode: 0xE5F7
                title: L10n.trafficDetail
                fill: Theme.primaryContainer
                ink: Theme.onPrimaryContainer
                onClicked: root.vm.openRoute("/traffic_detail")
            }
        }
        ProfileSupportButton {
            objectName: "ticketsButton"
            Layout.fillWidth: true
            Layout.topMargin: 10
            visible: root.vm.showTickets
            iconCode: 0xF018
            title: L10n.myTickets
            description: L10n.myTicketsDesc
            onClicked: root.vm.openRoute("/tickets")
        }
        ProfileSupportButton {
            objectName: "liveChatButton"
            Layout.fillWidth: true
            Layout.topMargin: 10
            visible: root.vm.showLiveChat
            iconCode: 0xE33C
            title: L10n.onlineCustomerService
            description: L10n.onlineCustomerServiceDesc
            fill: Theme.primaryContainer
            ink: Theme.onPrimaryContainer
            onClicked: root.liveChatPressed()
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: root.vm.showWebsite || root.vm.showGroup ? 10 : 0
            spacing: 12
            ProfileLinkButton {
                objectName: "websiteButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: root.vm.showWebsite
                iconCode: 0xE366
                text: L10n.officialWebsite
                onClicked: root.vm.launchUrl("website")
            }
            ProfileLinkButton {
                objectName: "groupButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: root.vm.showGroup
                iconCode: 0xE380
                text: L10n.joinGroup
                fill: Theme.tertiaryContainer
                ink: Theme.onTertiaryContainer
                onClicked: root.vm.launchUrl("group")
            }
        }
        InviteCodeManager {
            Layout.fillWidth: true
            Layout.topMargin: 10
            page: root.vm
        }
        GiftCardManager {
            Layout.fillWidth: true
            Layout.topMargin: root.vm.giftCardEnabled ? 12 : 0
            page: root.vm
            offered: root.vm.giftCardEnabled
        }
        ProfileSupportButton {
            objectName: "toolsButton"
            Layout.fillWidth: true
            Layout.topMargin: 10
            iconCode: 0xE116
            title: L10n.tools + L10n.settings
            description: L10n.toolsDesc
            onClicked: root.toolsPressed()
        }
    }
}
