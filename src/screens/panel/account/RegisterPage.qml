import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The registration page: the guest configuration's loading view, then the form (with the
// domain drop-down and the code field when the panel asks for them). Its state and flows live in
// RegisterViewModel.
// It holds the keys as a pushed page (a button that disables itself while it works hands them
// back to the page): Escape goes back to the sign-in page, as the back arrow does.
FocusScope {
    id: root
    objectName: "registerPage"

    property RegisterViewModel viewModel: null
    readonly property RegisterViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    // Reached at run time, as the navigator's own pages do.
    readonly property var navigator: Navigation.navigator

    RegisterViewModel {
        id: ownViewModel
    }

    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    function navigateToLogin(): void {
        if (root.navigator)
            root.navigator.popPage()
    }
    Keys.onEscapePressed: root.navigateToLogin()

    // While the configuration loads: the gradient, a spinner and its text only.
    Item {
        objectName: "registerLoading"
        anchors.fill: parent
        visible: root.vm.isLoadingConfig
        GradientSurface {
            anchors.fill: parent
            startColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
            endColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.8)
        }
        Column {
            anchors.centerIn: parent
            spacing: 16
            LoginSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                text: L10n.loadingConfig
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    AccountFormFrame {
        anchors.fill: parent
        visible: !root.vm.isLoadingConfig
        headline: L10n.createAccount
        tagline: L10n.joinUs
        hasError: root.vm.hasError
        errorText: root.vm.errorMessage
        onBack: root.navigateToLogin()

        LoginTextField {
            id: emailField
            objectName: "registerEmailField"
            Layout.fillWidth: true
            iconCode: 0xf018
            label: L10n.email
            hint: root.vm.emailSuffixes.length > 0 ? L10n.emailInput : L10n.pleaseInputFullEmail
            errorText: root.vm.emailError
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: root.vm.emailText
            onTextEdited: root.vm.emailText = text
            trailing: ComboBox {
                id: suffixBox
                objectName: "suffixDropDown"
                visible: root.vm.emailSuffixes.length > 0
                flat: true
                implicitHeight: 40
                // The chosen domain is shown whole while the typed local part keeps 120 px (on
                // the narrowest windows, at least 45 % of the field).
                implicitWidth: Math.min(contentItem.implicitWidth + 36, Math.max(emailField.width * 0.55, emailField.width - 120))
                model: root.vm.emailSuffixes
                currentIndex: root.vm.selectedEmailSuffixIndex
                displayText: currentIndex >= 0 ? currentText : "@" + L10n.domainInput
                onActivated: index => root.vm.selectedEmailSuffix = root.vm.emailSuffixes[index]
                Accessible.name: L10n.domainInput
                Accessible.description: displayText
                contentItem: Text {
                    leftPadding: 8
                    text: suffixBox.displayText
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.onSurface
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                delegate: ItemDelegate {
                    id: suffixEntry
                    required property string modelData
                    required property int index
                    objectName: "suffixEntry"
                    width: suffixEntry.ListView.view ? suffixEntry.ListView.view.width : implicitWidth
                    text: modelData
                    Accessible.name: modelData
                    contentItem: Text {
                        text: suffixEntry.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.onSurface
                    }
                }
                popup: Popup {
                    y: suffixBox.height
                    width: Math.max(suffixBox.width, 160)
                    padding: 4
                    implicitHeight: contentItem.implicitHeight + 8
                    contentItem: ListView {
                        clip: true
                        implicitHeight: contentHeight
                        model: suffixBox.popup.visible ? suffixBox.delegateModel : null
                    }
                    background: Rectangle {
                        radius: 12
                        color: Theme.surfaceContainerHigh
                        border.color: Qt.rgba(0, 0, 0, 0.08)
                    }
                }
            }
        }
        Item {
            Layout.preferredHeight: 20
        }
        LoginTextField {
            objectName: "registerPasswordField"
            Layout.fillWidth: true
            iconCode: 0xe3b1
            label: L10n.password
            hint: L10n.pleaseInputPassword
            errorText: root.vm.passwordError
            echoMode: root.vm.obscurePassword ? TextInput.Password : TextInput.Normal
            trailingIconCode: root.vm.obscurePassword ? 0xf4a1 : 0xf4a0
            onTrailingClicked: root.vm.obscurePassword = !root.vm.obscurePassword
            text: root.vm.password
            onTextEdited: root.vm.password = text
        }
        Item {
            Layout.preferredHeight: 20
        }
        LoginTextField {
            objectName: "inviteCodeField"
            Layout.fillWidth: true
            iconCode: 0xef2d
            label: L10n.inviteCodeInput
            hint: L10n.inviteCodeInputDesc
            text: root.vm.inviteCode
            onTextEdited: root.vm.inviteCode = text
        }
        Item {
            visible: root.vm.isEmailVerify
            Layout.preferredHeight: 20
        }
        LoginTextField {
            objectName: "registerCodeField"
            visible: root.vm.isEmailVerify
            Layout.fillWidth: true
            iconCode: 0xf34c
            label: L10n.emailVerificationCode
            hint: L10n.emailVerificationCode
            errorText: root.vm.emailCodeError
            text: root.vm.emailCode
            onTextEdited: root.vm.emailCode = text
            trailing: EmailCodeButton {
                objectName: "codeButton"
                countingDown: root.vm.isCountingDown
                countdown: root.vm.countdown
                enabled: root.vm.codeButtonEnabled
                onClicked: root.vm.sendEmailVerificationCode()
            }
        }
        Item {
            Layout.preferredHeight: 32
        }
        AccountSubmitButton {
            objectName: "registerButton"
            Layout.fillWidth: true
            text: L10n.register_
            busy: root.vm.isLoading
            onClicked: root.vm.registerAccount()
        }
        Item {
            Layout.preferredHeight: 24
        }
        AccountFooter {
            Layout.fillWidth: true
            question: L10n.alreadyHaveAccount
            linkText: L10n.backToLogin
            onLinkClicked: root.navigateToLogin()
        }
    }
}
