import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The account summary at the top of the dashboard: masked e-mail, plan, expiry pill, traffic
// line and bar, reset-day row and the one action button. Its rules live in
// SubscriptionCardViewModel; the dashboard calls refreshData() after a successful payment.
Item {
    id: root
    objectName: "subscriptionCard"

    property SubscriptionCardViewModel viewModel: null
    readonly property SubscriptionCardViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    readonly property bool dark: Theme.dark

    // The plan detail page to open for renewal or reset, with the fetched plan.
    signal openPlanDetail(var planDetail)
    // A floating snack bar on the error colour, 4 seconds.
    signal showSnackBar(string text)

    function refreshData() {
        root.vm.refresh()
    }

    implicitWidth: 360
    implicitHeight: views.implicitHeight

    SubscriptionCardViewModel {
        id: ownViewModel
    }

    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    Connections {
        target: root.vm
        function onPlanDetailReady(planDetail) {
            root.openPlanDetail(planDetail)
        }
        function onSnackBar(text) {
            root.showSnackBar(text)
        }
    }

    function tint(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }

    readonly property color trafficColor: root.vm.trafficTone === "error" ? Theme.error
                                          : root.vm.trafficTone === "orange" ? Qt.rgba(251 / 255, 140 / 255, 0, 1)
                                                                             : Theme.primary

    Item {
        id: views
        width: parent.width
        implicitHeight: root.vm.isLoading ? 180 : (root.vm.hasError ? errorView.implicitHeight : cardView.implicitHeight)

        // Loading view.
        Rectangle {
            anchors.fill: parent
            visible: root.vm.isLoading
            radius: 18
            color: root.tint(Theme.surfaceVariant, 0.3)
            border.color: root.tint(Theme.outline, 0.2)
            Column {
                anchors.centerIn: parent
                spacing: 16
                LoginSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 40
                    strokeWidth: 3
                    color: Theme.primary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.loading
                    color: Theme.onSurfaceVariant
                }
            }
        }

        // Error view.
        Rectangle {
            id: errorView
            objectName: "subscriptionCardError"
            visible: !root.vm.isLoading && root.vm.hasError
            width: parent.width
            implicitHeight: errorColumn.implicitHeight + 32
            radius: 18
            color: Theme.errorContainer
            Column {
                id: errorColumn
                anchors.centerIn: parent
                spacing: 8
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    code: 0xe238
                    size: 32
                    color: Theme.onErrorContainer
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.loadUserInfoFailed
                    font.weight: Font.DemiBold
                    color: Theme.onErrorContainer
                }
                FilledButton {
                    objectName: "subscriptionCardRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    iconCode: 0xE514
                    text: L10n.retry
                    onClicked: root.vm.refresh()
                }
            }
        }

        // The card.
        Rectangle {
            id: cardView
            visible: !root.vm.isLoading && !root.vm.hasError
            width: parent.width
            implicitHeight: cardColumn.implicitHeight + 24
            radius: 20
            border.width: 1
            border.color: root.dark ? Qt.rgba(1, 1, 1, 0.1) : root.tint(Theme.primary, 0.1)
            color: "transparent"
            // Top-left to bottom-right, under the border.
            GradientSurface {
                anchors.fill: parent
                z: -1
                radius: cardView.radius
                startStop: 0.2
                startColor: root.dark ? root.tint(Theme.primaryContainer, 0.95) : root.tint(Theme.primary, 0.08)
                endColor: root.dark ? root.tint(Theme.secondaryContainer, 0.9) : root.tint(Theme.secondary, 0.05)
            }

            ColumnLayout {
                id: cardColumn
                x: 18
                y: 12
                width: parent.width - 36
                spacing: 0

                // Header row.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Rectangle {
                                width: 26
                                height: 26
                                radius: 13
                                color: root.tint(Theme.primary, 0.15)
                                MaterialIcon {
                                    anchors.centerIn: parent
                                    code: 0xe491
                                    size: 16
                                    color: Theme.primary
                                }
                            }
                            Text {
                                objectName: "subscriptionEmail"
                                Layout.fillWidth: true
                                Layout.maximumWidth: implicitWidth
                                text: root.vm.emailText
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: Theme.onSurface
                            }
                            IconButton {
                                objectName: "emailMaskButton"
                                implicitWidth: 28
                                implicitHeight: 28
                                iconSize: 16
                                iconCode: root.vm.isEmailMasked ? 0xe6bd : 0xe6be
                                label: L10n.action_view
                                onClicked: root.vm.toggleEmailMask()
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                        }
                        RowLayout {
                            spacing: 6
                            MaterialIcon {
                                code: 0xe13f
                                size: 16
                                color: Theme.onSurfaceVariant
                            }
                            Text {
                                objectName: "subscriptionPlan"
                                text: root.vm.planName
                                font.pixelSize: 13
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignRight | Qt.AlignTop
                        spacing: 4
                        RowLayout {
                            Layout.alignment: Qt.AlignRight
                            spacing: 4
                            MaterialIcon {
                                code: 0xf44a
                                size: 14
                                color: Theme.onSurfaceVariant
                            }
                            Text {
                                text: L10n.expirationTime
                                font.pixelSize: 11
                                color: Theme.onSurfaceVariant
                            }
                        }
                        Rectangle {
                            readonly property color tone: root.vm.pillWarning ? Theme.error : Theme.primary
                            Layout.alignment: Qt.AlignRight
                            implicitWidth: pillText.implicitWidth + 16
                            implicitHeight: pillText.implicitHeight + 6
                            radius: 12
                            color: root.tint(tone, root.dark ? 0.2 : 0.15)
                            Text {
                                id: pillText
                                objectName: "subscriptionExpiry"
                                anchors.centerIn: parent
                                text: root.vm.expiryText
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: parent.tone
                            }
                        }
                    }
                }

                // Traffic panel.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    implicitHeight: trafficColumn.implicitHeight + 20
                    radius: 12
                    color: root.tint(Theme.surfaceVariant, 0.4)
                    ColumnLayout {
                        id: trafficColumn
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            MaterialIcon {
                                code: 0xe1b5
                                size: 14
                                color: Theme.onSurfaceVariant
                            }
                            Text {
                                Layout.fillWidth: true
                                text: L10n.alreadyTraffic
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                            Text {
                                objectName: "subscriptionTraffic"
                                text: root.vm.trafficText
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: root.trafficColor
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 6
                            radius: 3
                            color: root.tint(root.trafficColor, 0.15)
                            Rectangle {
                                width: parent.width * root.vm.progress
                                height: parent.height
                                radius: 3
                                color: root.trafficColor
                            }
                        }
                        RowLayout {
                            visible: root.vm.showResetRow
                            Layout.topMargin: 2
                            spacing: 4
                            MaterialIcon {
                                code: 0xe62f
                                size: 14
                                color: Theme.onSurfaceVariant
                            }
                            Text {
                                objectName: "subscriptionReset"
                                text: root.vm.resetText
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                }

                // Action button.
                AbstractButton {
                    id: action
                    objectName: "subscriptionAction"
                    visible: root.vm.buttonKind.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    implicitHeight: actionRow.implicitHeight + 24
                    readonly property bool errorTone: root.vm.buttonTone === "error"
                    scale: action.pressed ? 0.95 : 1.0
                    Behavior on scale {
                        NumberAnimation {
                            duration: 150
                            easing.type: Easing.InOutQuad
                        }
                    }
                    onClicked: root.vm.pressAction()
                    enabled: !root.vm.planInfoLoading
                    background: Rectangle {
                        radius: 14
                        color: action.errorTone ? Theme.errorContainer : Theme.primaryContainer
                        border.color: root.tint(action.errorTone ? Theme.error : Theme.primary, 0.3)
                    }
                    contentItem: Item {
                        RowLayout {
                            id: actionRow
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon {
                                code: root.vm.buttonKind === "buy" ? 0xe481
                                                                   : (root.vm.buttonKind === "renew" ? 0xe523 : 0xe514)
                                size: 16
                                color: action.errorTone ? Theme.onErrorContainer : Theme.onPrimaryContainer
                            }
                            Text {
                                text: root.vm.buttonLabel
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: action.errorTone ? Theme.onErrorContainer : Theme.onPrimaryContainer
                            }
                        }
                    }
                }
            }
        }
    }

    // Waiting for the plan detail of a renewal or reset.
    Popup {
        objectName: "planInfoDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.vm.planInfoLoading
        padding: 20
        background: Rectangle {
            radius: 16
            color: Theme.surfaceContainerHigh
        }
        contentItem: Row {
            spacing: 16
            LoginSpinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                strokeWidth: 3
                color: Theme.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.gettingPlanInfo
                font.weight: Font.Medium
                color: Theme.onSurface
            }
        }
    }
}
