import QtQuick
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The password reset page: e-mail, code (with the code button) and new password; a successful
// reset goes back to the sign-in page. Its state and flows live in ResetPasswordViewModel.
// It holds the keys as a pushed page (a button that disables itself while it works hands them
// back to the page): Escape goes back to the sign-in page, as the back arrow does.
FocusScope {
    id: root
    objectName: "resetPasswordPage"

    property ResetPasswordViewModel viewModel: null
    readonly property ResetPasswordViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    readonly property var navigator: Navigation.navigator

    ResetPasswordViewModel {
        id: ownViewModel
    }

    Component.onDestruction: root.vm.dispose()

    function navigateToLogin(): void {
        if (root.navigator)
            root.navigator.popPage()
    }
    Keys.onEscapePressed: root.navigateToLogin()

    Connections {
        target: root.vm
        function onFinished() {
            root.navigateToLogin()
        }
    }

    AccountFormFrame {
        anchors.fill: parent
        headline: L10n.retrievePassword
        tagline: L10n.resetPasswordDesc
        hasError: root.vm.hasError
        errorText: root.vm.errorMessage
        onBack: root.navigateToLogin()

        LoginTextField {
            id: emailField
            objectName: "resetEmailField"
            Layout.fillWidth: true
            iconCode: 0xf018
            label: L10n.email
            hint: L10n.pleaseInputEmail
            errorText: root.vm.emailError
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: root.vm.email
            onTextEdited: root.vm.email = text
            onAccepted: codeField.forceActiveFocus()
        }
        Item {
            Layout.preferredHeight: 20
        }
        LoginTextField {
            id: codeField
            objectName: "resetCodeField"
            Layout.fillWidth: true
            iconCode: 0xf34c
            label: L10n.emailVerificationCode
            hint: L10n.emailVerificationCode
            errorText: root.vm.emailCodeError
            text: root.vm.emailCode
            onTextEdited: root.vm.emailCode = text
            onAccepted: passwordField.forceActiveFocus()
            trailing: EmailCodeButton {
                objectName: "codeButton"
                countingDown: root.vm.isCountingDown
                countdown: root.vm.countdown
                enabled: root.vm.codeButtonEnabled
                onClicked: root.vm.sendEmailVerificationCode()
            }
        }
        Item {
            Layout.preferredHeight: 20
        }
        LoginTextField {
            id: passwordField
            objectName: "resetPasswordField"
            Layout.fillWidth: true
            iconCode: 0xe3b1
            label: L10n.newPassword
            hint: L10n.newPassword
            errorText: root.vm.passwordError
            echoMode: root.vm.obscurePassword ? TextInput.Password : TextInput.Normal
            trailingIconCode: root.vm.obscurePassword ? 0xf4a1 : 0xf4a0
            onTrailingClicked: root.vm.obscurePassword = !root.vm.obscurePassword
            text: root.vm.password
            onTextEdited: root.vm.password = text
            onAccepted: root.vm.resetPassword()
        }
        Item {
            Layout.preferredHeight: 32
        }
        AccountSubmitButton {
            objectName: "resetButton"
            Layout.fillWidth: true
            text: L10n.resetPassword
            busy: root.vm.isLoading
            onClicked: root.vm.resetPassword()
        }
        Item {
            Layout.preferredHeight: 24
        }
        AccountFooter {
            Layout.fillWidth: true
            question: L10n.rememberPassword
            linkText: L10n.backToLogin
            onLinkClicked: root.navigateToLogin()
        }
    }
}
