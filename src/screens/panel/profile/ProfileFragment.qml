pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The account page of the home shell: the account card, the help-and-support card and the
// logout card in one scrolling column with pull-to-refresh; the spinner while the account
// loads, and the failure with Retry.
Item {
    id: root
    objectName: "profileFragment"

    // The home scaffold; the page installs nothing in it.
    property var scaffold: null
    property ProfileViewModel viewModel: null
    readonly property ProfileViewModel vm: root.viewModel ? root.viewModel : ownViewModel

    ProfileViewModel { id: ownViewModel }
    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    Connections {
        target: root.vm
        function onPlanDetailReady(planDetail: var) {
            Navigation.push(planDetailPage, { planDetail: planDetail })
        }
    }
    function openOrders(): void {
        Navigation.showExtendPage(root, ordersBody, L10n.orders, 360, true, true)
    }
    function openTools(): void {
        const url = root.vm.toolsPageUrl
        const body = url.length > 0 ? Qt.createComponent(url) : toolsPlaceholder
        Navigation.showExtendPage(root, body.status === Component.Ready ? body : toolsPlaceholder,
                                  () => L10n.tools + L10n.settings, 360, true, false)
    }
    function openLiveChat(): void {
        const url = root.vm.customerServicePageUrl
        const page = url.length > 0 ? Qt.createComponent(url) : null
        if (page && page.status === Component.Ready)
            Navigation.push(page, { userInfo: root.vm.userInfo, subscribeInfo: root.vm.subscribeInfo })
        else
            root.vm.openRoute("/customer_service")
    }

    Component { id: planDetailPage; PlanDetailPage {} }
    Component { id: ordersBody; OrdersFragment {} }
    Component { id: withdrawDialog; WithdrawDialog {} }
    Component { id: transferDialog; TransferDialog {} }
    Component { id: logoutDialog; LogoutDialog {} }
    // Stands in for the tools page until this program has it.
    Component {
        id: toolsPlaceholder
        Item {
            objectName: "toolsPlaceholder"
            Text {
                anchors.centerIn: parent
                text: "ToolsFragment"
                textFormat: Text.PlainText
                font: Theme.titleMedium
                color: Theme.onSurfaceVariant
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    BusyIndicator {
        objectName: "profileLoading"
        anchors.centerIn: parent
        visible: root.vm.isLoading
        running: visible
        Accessible.name: L10n.loading
    }
    ErrorView {
        objectName: "profileError"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: !root.vm.isLoading && root.vm.hasError
        message: root.vm.errorMessage
        onRetry: root.vm.fetchData()
    }
    Text {
        objectName: "profileEmpty"
        anchors.centerIn: parent
        visible: !root.vm.isLoading && !root.vm.hasError && !root.vm.hasRecords
        text: L10n.noMessage
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    PullToRefresh {
        objectName: "profileRefresh"
        anchors.fill: parent
        visible: !root.vm.isLoading && !root.vm.hasError && root.vm.hasRecords
        displacement: 40
        refreshing: root.vm.isLoading
        onRefresh: root.vm.fetchData()

        Flickable {
            id: list
            objectName: "profileList"
            contentWidth: width
            contentHeight: column.implicitHeight + 32
            boundsBehavior: Flickable.DragAndOvershootBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                x: 16
                y: 16
                width: list.width - 32
                spacing: 13

                ProfileAccountCard {
                    Layout.fillWidth: true
                    vm: root.vm
                    onTransferPressed: root.vm.showTransferDialog(transferDialog)
                    onWithdrawPressed: root.vm.showWithdrawDialog(withdrawDialog)
                }
                ProfileSupportCard {
                    Layout.fillWidth: true
                    vm: root.vm
                    onOrdersPressed: root.openOrders()
                    onLiveChatPressed: root.openLiveChat()
                    onToolsPressed: root.openTools()
                }
                ProfileCard {
                    objectName: "logoutCard"
                    Layout.fillWidth: true
                    padding: 16
                    ColumnLayout {
                        width: parent.width
                        spacing: 16
                        RowLayout {
                            spacing: 8
                            MaterialIcon { code: 0xE569; size: 20; color: Theme.onSurfaceVariant }
                            Text {
                                text: L10n.accountManagement
                                textFormat: Text.PlainText
                                font: Theme.toBold(Theme.titleMedium)
                                color: Theme.onSurface
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                        }
                        FilledButton {
                            objectName: "logoutButton"
                            Layout.fillWidth: true
                            iconCode: 0xE3B2
                            text: L10n.logout
                            fill: Theme.error
                            ink: Theme.onError
                            onClicked: root.vm.logout(logoutDialog)
                        }
                    }
                }
            }
        }
    }
}
