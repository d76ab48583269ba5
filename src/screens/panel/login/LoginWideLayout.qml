import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The wide layout (above 768): the brand panel beside the error box and the form.
RowLayout {
    id: layout
    required property LoginViewModel vm
    spacing: 0
    Rectangle {
        id: brandPart
        Layout.fillHeight: true
        Layout.preferredWidth: 2
        Layout.fillWidth: true
        clip: true
        color: Qt.rgba(0, 0, 0, 0.4)
        // Brand panel.
        Column {
            anchors.centerIn: parent
            spacing: 0
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 160
                height: 160
                radius: 80
                color: Qt.rgba(1, 1, 1, 0.15)
                border.color: Qt.rgba(1, 1, 1, 0.3)
                border.width: 2
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Qt.rgba(1, 1, 1, 0.3)
                    }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(1, 1, 1, 0.1)
                    }
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    code: 0xe569
                    size: 80
                    color: "white"
                }
            }
            Item {
                width: 1
                height: 30
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Orvane"
                color: "white"
                font.pixelSize: 45
                font.bold: true
                font.letterSpacing: 1.5
            }
            Item {
                width: 1
                height: 16
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, brandPart.width - 32)
                text: L10n.safeAndEfficientNetworkManagementTool
                color: Qt.rgba(1, 1, 1, 0.9)
                font.pixelSize: 22
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
    Rectangle {
        Layout.fillHeight: true
        Layout.preferredWidth: 3
        Layout.fillWidth: true
        color: Theme.surface
        Flickable {
            id: pcFlick
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, pcColumn.implicitHeight + 48)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: pcColumn
                width: Math.min(pcFlick.width, 460) - 80
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(24, (pcFlick.height - implicitHeight) / 2)
                spacing: 0
                Text {
                    text: L10n.login
                    color: Theme.primary
                    font.pixelSize: 32
                    font.bold: true
                }
                Text {
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    text: L10n.welcomeBackPleaseLoginYourAccount
                    color: Theme.fixed.grey600
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Item {
                    Layout.preferredHeight: 40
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
                    isPc: true
                }
            }
        }
    }
}
