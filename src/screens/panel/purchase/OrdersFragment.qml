pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The account's orders, newest as the panel sends them: status, period, amount, the trade
// number (a tap copies it) and the times; an order waiting for payment can be cancelled or paid.
Item {
    id: root
    objectName: "ordersFragment"

    property OrdersViewModel viewModel: null
    readonly property OrdersViewModel vm: root.viewModel ? root.viewModel : ownViewModel

    OrdersViewModel { id: ownViewModel }
    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    function tint(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }
    function toneColor(tone: string): color {
        switch (tone) {
        case "amber": return Theme.fixed.amber500
        case "primary": return Theme.primary
        case "green": return Theme.fixed.green500
        case "onSurfaceVariant": return Theme.onSurfaceVariant
        default: return Theme.error
        }
    }
    function pay(tradeNo: string): void {
        const pending = Navigation.push(paymentPage, root.vm.paymentArguments(tradeNo))
        pending.finished.connect(function() { root.vm.paymentClosed(pending.value) })
    }
    Component {
        id: paymentPage
        PaymentPage {}
    }

    BusyIndicator {
        objectName: "ordersLoading"
        anchors.centerIn: parent
        visible: root.vm.isLoading
        running: visible
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 16
        visible: !root.vm.isLoading && root.vm.hasError
        Text {
            objectName: "ordersError"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.vm.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FilledButton {
            objectName: "ordersRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.retry
            onClicked: root.vm.fetchOrders()
        }
    }
    Text {
        objectName: "ordersEmpty"
        anchors.centerIn: parent
        visible: !root.vm.isLoading && !root.vm.hasError && root.vm.orders.count === 0
        text: L10n.noOrderRecord
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    PullToRefresh {
        anchors.fill: parent
        visible: !root.vm.isLoading && !root.vm.hasError && root.vm.orders.count > 0
        displacement: 40
        refreshing: root.vm.isLoading
        onRefresh: root.vm.fetchOrders()

        ListView {
            id: list
            objectName: "ordersList"
            clip: true
            topMargin: 16
            bottomMargin: 32
            leftMargin: 16
            rightMargin: 16
            spacing: 16
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: root.vm.orders
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: card
                required property var modelData
                readonly property bool cancelling: root.vm.cancellingTradeNos.indexOf(card.modelData.tradeNo) >= 0
                objectName: "orderCard"
                width: list.width - 32
                implicitHeight: column.implicitHeight + 32
                radius: 12
                color: Theme.surfaceContainerLow
                border.width: 1
                border.color: root.tint(Theme.outline, 0.15)
                Accessible.role: Accessible.Grouping
                Accessible.name: card.modelData.planName

                ColumnLayout {
                    id: column
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 0
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "orderPlanName"
                            Layout.fillWidth: true
                            text: card.modelData.planName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.titleMedium.pixelSize
                            font.weight: Font.Bold
                            color: Theme.onSurface
                        }
                        Text {
                            objectName: "orderStatusLabel"
                            text: card.modelData.statusText
                            textFormat: Text.PlainText
                            font: Theme.bodyMedium
                            color: root.toneColor(card.modelData.statusTone)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Text {
                            objectName: "orderPeriod"
                            Layout.fillWidth: true
                            text: card.modelData.periodText
                            textFormat: Text.PlainText
                            font: Theme.bodyMedium
                            color: Theme.onSurface
                        }
                        Text {
                            objectName: "orderAmount"
                            text: card.modelData.amountText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.titleMedium.pixelSize
                            font.weight: Font.Bold
                            color: Theme.primary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    AbstractButton {
                        id: tradeRow
                        objectName: "orderTradeNoRow"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        implicitHeight: tradeLine.implicitHeight + 4
                        Accessible.role: Accessible.Button
                        Accessible.name: L10n.tradeNo + "：" + card.modelData.tradeNo
                        onClicked: root.vm.copyTradeNo(card.modelData.tradeNo)
                        contentItem: RowLayout {
                            id: tradeLine
                            spacing: 4
                            Text {
                                objectName: "orderTradeNo"
                                Layout.maximumWidth: tradeRow.width - 18
                                text: L10n.tradeNo + "：" + card.modelData.tradeNo
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.bodySmall
                                color: Theme.onSurfaceVariant
                            }
                            MaterialIcon { code: 0xEF7F; size: 14; color: Theme.onSurfaceVariant }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    Text {
                        objectName: "orderCreated"
                        Layout.topMargin: 4
                        text: L10n.createTime + card.modelData.createdText
                        textFormat: Text.PlainText
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }
                    Text {
                        objectName: "orderPaid"
                        visible: card.modelData.paidText.length > 0
                        Layout.topMargin: 4
                        text: L10n.paidTime + card.modelData.paidText
                        textFormat: Text.PlainText
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }
                    RowLayout {
                        visible: card.modelData.waiting
                        Layout.alignment: Qt.AlignRight
                        Layout.topMargin: 8
                        spacing: 8
                        TextButton {
                            objectName: "orderCancelButton"
                            visible: !card.cancelling
                            text: L10n.cancel
                            onClicked: root.vm.cancelOrder(card.modelData.tradeNo)
                        }
                        LoginSpinner {
                            objectName: "orderCancelling"
                            visible: card.cancelling
                            width: 16
                            height: 16
                            color: Theme.primary
                        }
                        FilledButton {
                            objectName: "orderPayButton"
                            text: L10n.pay
                            onClicked: root.pay(card.modelData.tradeNo)
                        }
                    }
                }
            }
        }
    }
}
