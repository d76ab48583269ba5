pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// Paying one unpaid order: the order card, the methods with their fees, "Pay now" with the
// amount, and the instructions. What the checkout answers decides what follows: home at once,
// a QR code dialog, or the browser and a confirmation dialog.
CommonScaffold {
    id: root
    objectName: "paymentPage"
    title: L10n.orderPayment
    canPop: true

    property string tradeNo
    property string couponCode
    property real originalPrice: 0
    property real finalPrice: 0
    property PaymentViewModel viewModel: null
    readonly property PaymentViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    readonly property var navigator: Navigation.navigator
    onBack: root.navigator.popPage()

    PaymentViewModel {
        id: ownViewModel
        tradeNo: root.tradeNo
        couponCode: root.couponCode
        // Amounts are qint64, a type Qt 6.4's qmllint does not know.
        // qmllint disable type
        originalPrice: root.originalPrice
        finalPrice: root.finalPrice
        // qmllint enable type
    }
    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    Connections {
        target: root.vm
        function onDialogRequested(dialog: PaymentDialogModel) {
            PageDialogs.showCommonDialog(dialog.isQrCode ? qrDialog : confirmDialog, { model: dialog })
        }
        function onCloseRequested(result: var) { root.navigator.popWith(result) }
    }
    Component {
        id: qrDialog
        QrCodePaymentDialog {}
    }
    Component {
        id: confirmDialog
        PaymentConfirmDialog {}
    }

    function tint(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    Item {
        anchors.fill: parent

        BusyIndicator {
            objectName: "paymentLoading"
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
                objectName: "paymentError"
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
                objectName: "paymentRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.retry
                onClicked: root.vm.retry()
            }
        }

        Flickable {
            id: scroller
            objectName: "paymentContent"
            anchors.fill: parent
            visible: !root.vm.isLoading && !root.vm.hasError
            contentWidth: width
            contentHeight: content.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: content
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: 0

                // The order card.
                Rectangle {
                    objectName: "orderCard"
                    Layout.fillWidth: true
                    implicitHeight: card.implicitHeight + 32
                    radius: 12
                    color: Theme.primaryContainer
                    readonly property color ink: Theme.onPrimaryContainer
                    ColumnLayout {
                        id: card
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 8
                        Text {
                            Layout.bottomMargin: 4
                            text: L10n.orderInfo
                            font.pixelSize: Theme.titleMedium.pixelSize
                            font.weight: Font.Bold
                            color: Theme.onPrimaryContainer
                        }
                        SummaryRow {
                            label: L10n.tradeNo
                            value: root.vm.tradeNo
                            valueName: "orderTradeNo"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.onPrimaryContainer
                        }
                        SummaryRow {
                            visible: root.vm.couponCode.length > 0
                            label: L10n.couponCode
                            value: root.vm.couponCode
                            valueName: "orderCouponCode"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.onPrimaryContainer
                        }
                        SummaryRow {
                            label: L10n.originalPrice
                            value: root.vm.originalPriceText
                            valueName: "orderOriginalPrice"
                            struck: root.vm.originalStruck
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.onPrimaryContainer
                        }
                        SummaryRow {
                            visible: root.vm.surplusText.length > 0
                            label: L10n.oldPlanDeduction + ":"
                            value: root.vm.surplusText
                            valueName: "orderSurplus"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.fixed.green500
                        }
                        SummaryRow {
                            visible: root.vm.discountText.length > 0
                            label: L10n.couponDeduction
                            value: root.vm.discountText
                            valueName: "orderDiscount"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.fixed.green500
                        }
                        SummaryRow {
                            visible: root.vm.balanceText.length > 0
                            label: L10n.balanceDeduction
                            value: root.vm.balanceText
                            valueName: "orderBalance"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.fixed.green500
                        }
                        SummaryRow {
                            visible: root.vm.handlingText.length > 0
                            label: L10n.handlingAmount
                            value: root.vm.handlingText
                            valueName: "orderHandling"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.error
                        }
                        SummaryRow {
                            visible: root.vm.showAmountToPay
                            label: L10n.amountToPay + ":"
                            value: root.vm.amountToPayText
                            valueName: "orderAmountToPay"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: Theme.primary
                        }
                        SummaryRow {
                            visible: root.vm.hasDetail
                            Layout.bottomMargin: 8
                            label: "订单状态:"
                            value: root.vm.statusText
                            valueName: "orderStatus"
                            labelColor: root.tint(Theme.onPrimaryContainer, 0.8)
                            valueColor: root.vm.statusTone === "primary" ? Theme.primary
                                      : root.vm.statusTone === "red" ? Theme.fixed.red500
                                      : root.vm.statusTone === "green" ? Theme.fixed.green500 : Theme.onPrimaryContainer
                        }
                    }
                }

                Text {
                    Layout.topMargin: 24
                    Layout.bottomMargin: 12
                    text: L10n.selectPaymentMethod
                    font.pixelSize: Theme.titleMedium.pixelSize
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }

                Rectangle {
                    objectName: "noPaymentMethodBox"
                    visible: root.vm.methods.count === 0
                    Layout.fillWidth: true
                    implicitHeight: emptyRow.implicitHeight + 32
                    radius: 12
                    color: root.tint(Theme.errorContainer, 0.5)
                    RowLayout {
                        id: emptyRow
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 12
                        MaterialIcon { code: 0xE33D; color: Theme.error }
                        Text {
                            Layout.fillWidth: true
                            text: L10n.noPaymentMethod
                            wrapMode: Text.Wrap
                            color: Theme.error
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: root.vm.methods
                        delegate: AbstractButton {
                            id: method
                            required property var modelData
                            readonly property bool selected: method.modelData.id === root.vm.selectedMethodId
                            objectName: "paymentMethod"
                            Layout.fillWidth: true
                            implicitHeight: methodRow.implicitHeight + 32
                            Accessible.role: Accessible.RadioButton
                            Accessible.checked: method.selected
                            Accessible.name: method.modelData.name
                            onClicked: root.vm.selectMethod(method.modelData.id)
                            background: Rectangle {
                                radius: 12
                                color: method.selected ? root.tint(Theme.primaryContainer, 0.5) : "transparent"
                                border.width: method.selected ? 2 : 1
                                border.color: method.selected ? Theme.primary : root.tint(Theme.outline, 0.3)
                            }
                            contentItem: Item {
                                RowLayout {
                                    id: methodRow
                                    x: 16
                                    width: parent.width - 32
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 12
                                    Item {
                                        implicitWidth: 32
                                        implicitHeight: 32
                                        NetworkPicture {
                                            id: picture
                                            anchors.fill: parent
                                            visible: method.modelData.icon.length > 0 && !picture.failed
                                            source: method.modelData.icon
                                            fillMode: Image.PreserveAspectFit
                                            accessibleName: method.modelData.name
                                        }
                                        MaterialIcon {
                                            anchors.fill: parent
                                            visible: !picture.visible
                                            code: 0xE481
                                            size: 32
                                            color: Theme.primary
                                        }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 4
                                        Text {
                                            objectName: "paymentMethodName"
                                            Layout.fillWidth: true
                                            text: method.modelData.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.titleSmall.pixelSize
                                            font.weight: Font.Bold
                                            color: Theme.onSurface
                                        }
                                        Text {
                                            objectName: "paymentMethodFee"
                                            visible: method.modelData.hasFee
                                            Layout.fillWidth: true
                                            text: method.modelData.feeLine
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font: Theme.bodySmall
                                            color: root.tint(Theme.onSurface, 0.7)
                                        }
                                    }
                                    MaterialIcon { visible: method.selected; code: 0xE159; size: 24; color: Theme.primary }
                                }
                            }
                        }
                    }
                }

                Button {
                    id: payButton
                    objectName: "payButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    implicitHeight: 50
                    enabled: root.vm.payEnabled
                    text: root.vm.payLabel
                    Accessible.name: root.vm.payLabel
                    onClicked: root.vm.pay()
                    background: Rectangle {
                        radius: 12
                        color: payButton.enabled ? Theme.primary : Theme.surfaceVariant
                        opacity: payButton.pressed ? 0.85 : 1
                    }
                    contentItem: Text {
                        objectName: "payButtonLabel"
                        text: root.vm.payLabel
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        color: payButton.enabled ? Theme.onPrimary : Theme.onSurfaceVariant
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    implicitHeight: instructions.implicitHeight + 24
                    radius: 8
                    color: Theme.dark ? Qt.rgba(0x42 / 255, 0x42 / 255, 0x42 / 255, 0.5) : Theme.fixed.grey100
                    ColumnLayout {
                        id: instructions
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 4
                        RowLayout {
                            spacing: 8
                            Layout.bottomMargin: 4
                            MaterialIcon { code: 0xE33D; size: 16; color: root.tint(Theme.onSurface, 0.7) }
                            Text { text: L10n.paymentInstructions; font.weight: Font.Bold; color: Theme.onSurface }
                        }
                        Repeater {
                            model: [L10n.paymentInstructions1, L10n.paymentInstructions2, L10n.paymentInstructions3]
                            delegate: Text {
                                required property string modelData
                                Layout.fillWidth: true
                                text: modelData
                                wrapMode: Text.Wrap
                                font: Theme.bodySmall
                                color: root.tint(Theme.onSurface, 0.7)
                            }
                        }
                    }
                }
            }
        }
    }
}
