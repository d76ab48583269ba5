import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The change-password page: the current password and the new one twice, and the confirm
// button. Its state and flow live in ChangePasswordViewModel; a success signs the account out
// and opens the sign-in page in place of every route.
CommonScaffold {
    id: root
    objectName: "changePasswordPage"
    title: L10n.changePassword
    canPop: true

    property ChangePasswordViewModel viewModel: null
    readonly property ChangePasswordViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    readonly property var navigator: Navigation.navigator

    ChangePasswordViewModel {
        id: ownViewModel
    }

    Component.onDestruction: root.vm.dispose()
    onBack: if (root.navigator) root.navigator.popPage()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 24
            y: 32
            width: flick.width - 48
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                radius: 40
                color: Theme.primaryContainer
                MaterialIcon {
                    anchors.centerIn: parent
                    code: 0xe3b1
                    size: 48
                    color: Theme.primary
                }
            }
            Text {
                objectName: "changePasswordHeadline"
                Layout.topMargin: 24
                Layout.fillWidth: true
                text: L10n.changePassword
                textFormat: Text.PlainText
                font.pixelSize: Theme.headlineSmall.pixelSize
                font.bold: true
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.topMargin: 8
                Layout.fillWidth: true
                text: L10n.pleaseInputCurrentAndNewPassword
                textFormat: Text.PlainText
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            ChangePasswordField {
                objectName: "currentPasswordField"
                Layout.topMargin: 32
                Layout.fillWidth: true
                label: L10n.currentPassword
                hint: L10n.pleaseInputCurrentPassword
                obscured: root.vm.obscureCurrentPassword
                onToggleObscured: root.vm.obscureCurrentPassword = !root.vm.obscureCurrentPassword
                errorText: root.vm.currentPasswordError
                text: root.vm.currentPassword
                onTextEdited: root.vm.currentPassword = text
            }
            ChangePasswordField {
                objectName: "newPasswordField"
                Layout.topMargin: 16
                Layout.fillWidth: true
                iconCode: 0xf34c
                label: L10n.newPassword
                hint: L10n.pleaseInputNewPassword
                obscured: root.vm.obscureNewPassword
                onToggleObscured: root.vm.obscureNewPassword = !root.vm.obscureNewPassword
                errorText: root.vm.newPasswordError
                text: root.vm.newPassword
                onTextEdited: root.vm.newPassword = text
            }
            ChangePasswordField {
                objectName: "confirmPasswordField"
                Layout.topMargin: 16
                Layout.fillWidth: true
                iconCode: 0xf34c
                label: L10n.confirmNewPassword
                hint: L10n.inputNewPasswordAgain
                obscured: root.vm.obscureConfirmPassword
                onToggleObscured: root.vm.obscureConfirmPassword = !root.vm.obscureConfirmPassword
                errorText: root.vm.confirmPasswordError
                text: root.vm.confirmPassword
                onTextEdited: root.vm.confirmPassword = text
            }
            Rectangle {
                id: confirmBox
                Layout.topMargin: 32
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                radius: 16
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: Theme.primary
                    }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Math.min(1, Theme.primary.b + 40 / 255), 1)
                    }
                }
                AbstractButton {
                    id: confirmButton
                    objectName: "confirmModifyButton"
                    anchors.fill: parent
                    enabled: !root.vm.isLoading
                    text: L10n.confirmModify
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: root.vm.submit()
                    background: Rectangle {
                        radius: 16
                        color: "white"
                        opacity: confirmButton.pressed ? 0.15 : (confirmButton.hovered ? 0.08 : 0)
                    }
                    contentItem: Item {
                        LoginSpinner {
                            anchors.centerIn: parent
                            visible: root.vm.isLoading
                            width: 24
                            height: 24
                            strokeWidth: 2.5
                        }
                        Row {
                            anchors.centerIn: parent
                            visible: !root.vm.isLoading
                            spacing: 8
                            MaterialIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                code: 0xe156
                                size: 20
                                color: "white"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: confirmButton.text
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 16
                                font.bold: true
                            }
                        }
                    }
                }
            }
        }
    }
}
