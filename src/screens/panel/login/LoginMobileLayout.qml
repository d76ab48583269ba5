import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The narrow layout: the brand lines above a card with the error box and the form.
Flickable {
    id: layout
    required property LoginViewModel vm
    contentWidth: width
    contentHeight: Math.max(height, mobileColumn.implicitHeight + 48)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ColumnLayout {
        id: mobileColumn
        width: Math.min(layout.width * 0.9, 400)
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(24, (layout.height - implicitHeight) / 2)
        spacing: 0
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Orvane"
            color: "white"
            font.pixelSize: 32
            font.bold: true
            font.letterSpacing: 1.5
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.3)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.maximumWidth: layout.width - 48
            text: L10n.safeAndEfficientNetworkManagementTool
            color: Qt.rgba(1, 1, 1, 0.9)
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Rectangle {
            id: card
            Layout.topMargin: 12
            Layout.fillWidth: true
            Layout.preferredHeight: cardColumn.implicitHeight + 40
            radius: 18
            color: Theme.surface
            border.color: Qt.rgba(0, 0, 0, 0.08)
            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: 20
                spacing: 0
                Text {
                    text: L10n.login
                    color: Theme.primary
                    font.pixelSize: 28
                    font.bold: true
                }
                Text {
                    Layout.topMargin: 8
                    Layout.fillWidth: true
                    text: L10n.welcomeBackPleaseLoginYourAccount
                    color: Theme.fixed.grey600
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Item {
                    Layout.preferredHeight: 20
                }
                Loader {
                    Layout.fillWidth: true
                    active: layout.vm.hasError
                    visible: active
                    sourceComponent: LoginErrorBox {
                        vm: layout.vm
                    }
                }
                LoginForm {
                    Layout.fillWidth: true
                    vm: layout.vm
                    isPc: false
                }
            }
        }
    }
}
