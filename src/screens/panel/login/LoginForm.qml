import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The sign-in form: e-mail and password, the two options, the sign-in button and the links to
// registration and password reset.
ColumnLayout {
    id: root
    required property LoginViewModel vm
    // The wide layout's form: labels above the fields instead of inside them.
    property bool isPc: false
    spacing: 0

    Text {
        visible: root.isPc
        text: L10n.email
        font.pixelSize: 16
        font.weight: Font.Medium
        color: Theme.onSurface
    }
    Item {
        visible: root.isPc
        Layout.preferredHeight: 8
    }
    LoginTextField {
        id: emailField
        objectName: "emailField"
        Layout.fillWidth: true
        iconCode: 0xf018
        label: root.isPc ? "" : L10n.email
        accessibleName: L10n.email
        hint: L10n.pleaseInputYourEmail
        errorText: root.vm.emailError
        enabled: !root.vm.isAutoLoggingIn
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        text: root.vm.email
        onTextEdited: root.vm.email = text
        onAccepted: passwordField.forceActiveFocus()
    }
    Item {
        Layout.preferredHeight: root.isPc ? 24 : 20
    }
    Text {
        visible: root.isPc
        text: L10n.password
        font.pixelSize: 16
        font.weight: Font.Medium
        color: Theme.onSurface
    }
    Item {
        visible: root.isPc
        Layout.preferredHeight: 8
    }
    LoginTextField {
        id: passwordField
        objectName: "passwordField"
        Layout.fillWidth: true
        iconCode: 0xe3b1
        label: root.isPc ? "" : L10n.password
        accessibleName: L10n.password
        hint: L10n.pleaseInputPassword
        errorText: root.vm.passwordError
        enabled: !root.vm.isAutoLoggingIn
        echoMode: root.vm.obscurePassword ? TextInput.Password : TextInput.Normal
        trailingIconCode: root.vm.obscurePassword ? 0xf4a1 : 0xf4a0
        onTrailingClicked: root.vm.obscurePassword = !root.vm.obscurePassword
        text: root.vm.password
        onTextEdited: root.vm.password = text
        onAccepted: root.vm.login()
    }
    Item {
        Layout.preferredHeight: 18
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 0
        LoginOption {
            objectName: "rememberBox"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: L10n.rememberMe
            checked: root.vm.rememberAccountChecked
            usable: !root.vm.autoLoginChecked
            onToggled: value => root.vm.rememberAccountChecked = value
        }
        LoginOption {
            objectName: "autoBox"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: L10n.autoLogin
            checked: root.vm.autoLoginChecked
            usable: !root.vm.rememberAccountChecked
            onToggled: value => root.vm.autoLoginChecked = value
        }
    }
    // Why the remembered password field came back empty.
    Text {
        objectName: "passwordNotKept"
        visible: root.vm.passwordNotKept && root.vm.password.length === 0
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: L10n.secureStoreUnavailable
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item {
        Layout.preferredHeight: root.isPc ? 36 : 16
    }
    Button {
        id: loginButton
        objectName: "loginButton"
        Layout.fillWidth: true
        Layout.preferredHeight: 56
        enabled: root.vm.buttonState === LoginViewModel.Action
        Accessible.name: root.vm.buttonState === LoginViewModel.ConfigLoading ? L10n.loadingConfig : L10n.login
        onClicked: root.vm.login()
        background: Rectangle {
            radius: 12
            color: Theme.primary
            opacity: loginButton.enabled ? (loginButton.pressed ? 0.85 : 1) : 0.75
        }
        contentItem: Item {
            LoginSpinner {
                anchors.centerIn: parent
                visible: root.vm.buttonState === LoginViewModel.Loading
                width: 24
                height: 24
                strokeWidth: 2.5
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                visible: root.vm.buttonState === LoginViewModel.ConfigLoading
                LoginSpinner {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    strokeWidth: 2
                }
                Text {
                    text: L10n.loadingConfig
                    color: "white"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                visible: root.vm.buttonState === LoginViewModel.Action
                Text {
                    text: L10n.login
                    color: "white"
                    font.pixelSize: 18
                    font.bold: true
                    font.letterSpacing: 1
                }
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    code: 0xe3b2
                    size: 20
                    color: "white"
                }
            }
        }
    }
    Item {
        Layout.preferredHeight: 26
    }
    RowLayout {
        Layout.fillWidth: true
        LoginLinkButton {
            objectName: "registerLink"
            iconCode: 0xf278
            text: L10n.registerAccount
            onClicked: root.vm.navigateToRegister()
        }
        Item {
            Layout.fillWidth: true
        }
        LoginLinkButton {
            objectName: "forgotLink"
            iconCode: 0xe30b
            iconMirrored: true
            text: L10n.forgotPassword
            onClicked: root.vm.navigateToResetPassword()
        }
    }
}
