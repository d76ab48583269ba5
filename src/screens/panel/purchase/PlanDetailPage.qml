pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// Buying or renewing one plan: its summary, the periods to choose from (with the reset package
// when the subscription may have it), the coupon check, the amount to pay and "Buy now", which
// creates the order and opens its payment page above this one.
CommonScaffold {
    id: root
    objectName: "planDetailPage"
    title: L10n.planDetail
    canPop: true

    property var planDetail: ({})
    property PlanDetailViewModel viewModel: null
    readonly property PlanDetailViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    // Reached at run time, as the navigator's own pages do.
    readonly property var navigator: Navigation.navigator
    readonly property bool wide: KitEnvironment.viewWidth > 600
    onBack: root.navigator.popPage()

    PlanDetailViewModel {
        id: ownViewModel
        planDetail: root.planDetail
    }
    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    Connections {
        target: root.vm
        function onPaymentReady(args: var) {
            Navigation.push(paymentPage, args)
        }
    }
    Component {
        id: paymentPage
        PaymentPage {}
    }

    function tint(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    Item {
        anchors.fill: parent

        Flickable {
            id: scroller
            objectName: "planDetailScroll"
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomBar.top }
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

                // Plan card.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: planColumn.implicitHeight + 32
                    radius: 16
                    color: Theme.primaryContainer
                    ColumnLayout {
                        id: planColumn
                        x: 20
                        y: 16
                        width: parent.width - 40
                        spacing: 8
                        Text {
                            objectName: "planDetailName"
                            Layout.fillWidth: true
                            text: root.vm.planName
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.titleLarge.pixelSize
                            font.weight: Font.Bold
                            color: Theme.onPrimaryContainer
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "planDetailSummary"
                            Layout.fillWidth: true
                            text: root.vm.planSummary
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.bodyMedium
                            color: root.tint(Theme.onPrimaryContainer, 0.9)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                Text {
                    Layout.topMargin: 24
                    Layout.bottomMargin: 12
                    text: L10n.selectPricePeriod
                    font.pixelSize: Theme.titleMedium.pixelSize
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }

                GridLayout {
                    id: grid
                    objectName: "priceOptions"
                    Layout.fillWidth: true
                    columns: root.wide ? 3 : 2
                    rowSpacing: 12
                    columnSpacing: 12
                    readonly property real cellWidth: (content.width - (grid.columns - 1) * grid.columnSpacing) / grid.columns
                    Repeater {
                        model: root.vm.options
                        delegate: PriceOptionCard {
                            required property var modelData
                            option: modelData
                            selected: modelData.type === root.vm.selectedType
                            Layout.preferredWidth: grid.cellWidth
                            Layout.preferredHeight: grid.cellWidth / (root.wide ? 3.0 : 2.0)
                            onChosen: root.vm.select(modelData.type)
                        }
                    }
                }

                Text {
                    Layout.topMargin: 24
                    Layout.bottomMargin: 12
                    text: L10n.useCoupon
                    font.pixelSize: Theme.titleMedium.pixelSize
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    OutlinedTextField {
                        id: couponField
                        objectName: "couponField"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        placeholderText: L10n.couponCodeInput
                        errorText: root.vm.couponError
                        Accessible.name: L10n.couponCodeInput
                        onAccepted: root.vm.checkCoupon(couponField.text)
                    }
                    Button {
                        id: checkButton
                        objectName: "couponCheckButton"
                        Layout.alignment: Qt.AlignTop
                        implicitHeight: 48
                        enabled: !root.vm.isCheckingCoupon
                        text: L10n.check
                        Accessible.name: L10n.check
                        onClicked: root.vm.checkCoupon(couponField.text)
                        background: Rectangle {
                            radius: 8
                            color: Theme.primary
                            opacity: checkButton.pressed ? 0.85 : 1
                        }
                        contentItem: Item {
                            implicitWidth: Math.max(checkText.implicitWidth, 20) + 24
                            Text {
                                id: checkText
                                anchors.centerIn: parent
                                visible: !root.vm.isCheckingCoupon
                                text: L10n.check
                                color: Theme.onPrimary
                                font: Theme.labelLarge
                            }
                            LoginSpinner {
                                anchors.centerIn: parent
                                visible: root.vm.isCheckingCoupon
                                width: 20
                                height: 20
                                color: Theme.onPrimary
                            }
                        }
                    }
                }

                // The applied coupon.
                Rectangle {
                    objectName: "couponBox"
                    visible: root.vm.hasCoupon
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    implicitHeight: couponRow.implicitHeight + 24
                    radius: 8
                    color: root.tint(Theme.primaryContainer, 0.5)
                    border.width: 1
                    border.color: root.tint(Theme.primary, 0.3)
                    RowLayout {
                        id: couponRow
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 12
                        MaterialIcon { code: 0xE39C; size: 24; color: Theme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Text {
                                objectName: "couponName"
                                Layout.fillWidth: true
                                text: root.vm.couponName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.titleSmall.pixelSize
                                font.weight: Font.Bold
                                color: Theme.onSurfaceVariant
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                objectName: "couponSale"
                                Layout.fillWidth: true
                                text: L10n.sale + ": " + root.vm.couponDescription
                                textFormat: Text.PlainText
                                font: Theme.bodyMedium
                                color: Theme.primary
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                }

                // Summary of the selected period.
                Rectangle {
                    objectName: "summaryCard"
                    visible: root.vm.selectedType.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    Layout.bottomMargin: 16
                    implicitHeight: summary.implicitHeight + 32
                    radius: 12
                    color: Theme.surfaceContainerLow
                    border.width: 1
                    border.color: root.tint(Theme.outline, 0.2)
                    ColumnLayout {
                        id: summary
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 8
                        Text {
                            Layout.bottomMargin: 4
                            text: L10n.paymentTotal
                            font.pixelSize: Theme.titleMedium.pixelSize
                            font.weight: Font.Bold
                            color: Theme.onSurface
                        }
                        SummaryRow {
                            label: L10n.packagePeriod + ":"
                            value: root.vm.summaryPeriod
                            valueName: "summaryPeriod"
                        }
                        SummaryRow {
                            label: L10n.originalPrice + ":"
                            value: root.vm.summaryPrice
                            valueName: "summaryOriginal"
                            struck: root.vm.hasCoupon
                        }
                        SummaryRow {
                            visible: root.vm.hasCoupon
                            label: L10n.sale + ":"
                            value: root.vm.couponDescription
                            valueName: "summarySale"
                            valueColor: Theme.error
                        }
                        SummaryRow {
                            visible: root.vm.hasCoupon
                            label: L10n.saleBack + ":"
                            value: root.vm.summaryDiscounted
                            valueName: "summarySaleBack"
                            valueColor: Theme.primary
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 12
                            Layout.bottomMargin: 12
                            implicitHeight: 1
                            color: Theme.outlineVariant
                        }
                        SummaryRow {
                            label: L10n.amountToPay + ":"
                            value: root.vm.amountToPay
                            valueName: "summaryAmount"
                            valueColor: Theme.primary
                            large: true
                        }
                    }
                }
            }
        }

        // Bottom bar.
        Rectangle {
            id: bottomBar
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            implicitHeight: buyNow.implicitHeight + 24
            color: Theme.surface
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.top }
                height: 3
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.05) }
                }
            }
            Button {
                id: buyNow
                objectName: "buyNowButton"
                x: 16
                y: 8
                width: parent.width - 32
                implicitHeight: 50
                enabled: root.vm.selectedType.length > 0 && !root.vm.isCreatingOrder
                text: L10n.buyNow
                Accessible.name: L10n.buyNow
                onClicked: root.vm.buyNow()
                background: Rectangle {
                    radius: 8
                    color: buyNow.enabled ? Theme.primary : Theme.surfaceVariant
                    opacity: buyNow.pressed ? 0.85 : 1
                }
                contentItem: Item {
                    Text {
                        anchors.centerIn: parent
                        visible: !root.vm.isCreatingOrder
                        text: L10n.buyNow
                        color: buyNow.enabled ? "white" : Theme.onSurfaceVariant
                        font.pixelSize: 16
                        font.weight: Font.Bold
                    }
                    LoginSpinner {
                        anchors.centerIn: parent
                        visible: root.vm.isCreatingOrder
                        width: 24
                        height: 24
                        color: "white"
                    }
                }
            }
        }
    }
}
