import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The code to scan with a payment app, with the same two actions as the confirmation dialog.
Rectangle {
    id: root
    objectName: "qrCodePaymentDialog"
    property PaymentDialogModel model: null
    readonly property bool checking: root.model ? root.model.isChecking : false
    readonly property bool dismissible: false
    signal closed(var value)

    implicitWidth: 360
    implicitHeight: Math.min(600, column.implicitHeight)
    radius: 20
    color: Theme.surfaceContainerHigh
    clip: true
    Accessible.role: Accessible.Dialog
    Accessible.name: "扫码支付"

    function tint(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    Connections {
        target: root.model
        function onCloseRequested() { root.closed(undefined) }
    }
    Component.onDestruction: if (root.model) root.model.dialogClosed()
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        // Rounded at the top with the dialog; a strip with the same gradient (it runs across,
        // so the strip matches the band) fills the lower corners square.
        Rectangle {
            objectName: "qrCodeHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 48
            radius: root.radius
            gradient: headerGradient
            Gradient {
                id: headerGradient
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.primary }
                GradientStop { position: 1; color: root.tint(Theme.primary, 0.8) }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Math.min(parent.height, root.radius)
                gradient: headerGradient
            }
            ColumnLayout {
                id: header
                anchors.centerIn: parent
                spacing: 8
                MaterialIcon { Layout.alignment: Qt.AlignHCenter; code: 0xE4F6; size: 32; color: Theme.onPrimary }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "扫码支付"
                    font.weight: Font.Bold
                    font.pixelSize: Theme.titleMedium.pixelSize
                    color: Theme.onPrimary
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 20

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 220
                implicitHeight: 220
                radius: 16
                color: "white"
                border.width: 1
                border.color: root.tint(Theme.outline, 0.3)
                clip: true
                QrCodeView {
                    id: code
                    objectName: "paymentQrCode"
                    anchors.fill: parent
                    anchors.margins: 1
                    visible: !code.failed
                    text: root.model ? root.model.qrData : ""
                    Accessible.name: L10n.qrcode
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    visible: code.failed
                    radius: 16
                    color: Theme.errorContainer
                    ColumnLayout {
                        anchors.centerIn: parent
                        spacing: 8
                        MaterialIcon { Layout.alignment: Qt.AlignHCenter; code: 0xE238; size: 48; color: Theme.error }
                        Text {
                            objectName: "qrCodeFailed"
                            Layout.alignment: Qt.AlignHCenter
                            text: "二维码生成失败"
                            font: Theme.bodySmall
                            color: Theme.error
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: statusRow.implicitHeight + 24
                radius: 12
                color: root.checking ? root.tint(Theme.primary, 0.1) : root.tint(Theme.surfaceVariant, 0.5)
                border.width: root.checking ? 1 : 0
                border.color: root.tint(Theme.primary, 0.3)
                RowLayout {
                    id: statusRow
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: root.checking ? 12 : 8
                    LoginSpinner { visible: root.checking; width: 20; height: 20; strokeWidth: 2.5; color: Theme.primary }
                    MaterialIcon { visible: !root.checking; code: 0xE670; size: 20; color: root.tint(Theme.onSurface, 0.7) }
                    Text {
                        objectName: "qrStatus"
                        Layout.fillWidth: true
                        text: root.checking ? "正在检查支付状态..." : "扫码支付后，请点击\"我已支付\"按钮"
                        wrapMode: Text.Wrap
                        horizontalAlignment: root.checking ? Text.AlignLeft : Text.AlignHCenter
                        font.weight: root.checking ? Font.Medium : Font.Normal
                        color: root.checking ? Theme.primary : root.tint(Theme.onSurface, 0.7)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    id: thinkAgain
                    objectName: "thinkAgainButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: !root.checking
                    text: L10n.thinkAgain
                    Accessible.name: L10n.thinkAgain
                    onClicked: root.model.thinkAgain()
                    topPadding: 14
                    bottomPadding: 14
                    background: Rectangle {
                        radius: 12
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.outline
                    }
                    contentItem: Text {
                        text: L10n.thinkAgain
                        horizontalAlignment: Text.AlignHCenter
                        font.weight: Font.Medium
                        color: thinkAgain.enabled ? Theme.primary : Theme.onSurfaceVariant
                    }
                }
                Button {
                    id: paid
                    objectName: "iHavePaidButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: !root.checking
                    text: L10n.iHavePaid
                    Accessible.name: L10n.iHavePaid
                    onClicked: root.model.iHavePaid()
                    topPadding: 14
                    bottomPadding: 14
                    background: Rectangle {
                        radius: 12
                        color: paid.enabled ? Theme.primary : Theme.surfaceVariant
                    }
                    contentItem: Text {
                        text: L10n.iHavePaid
                        horizontalAlignment: Text.AlignHCenter
                        font.weight: Font.DemiBold
                        color: paid.enabled ? Theme.onPrimary : Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
