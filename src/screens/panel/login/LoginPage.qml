import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The sign-in page: the availability check, the form with its two options, the brand panel of
// the wide layout (above 768) and the language and theme menus at the top left. Its state and
// flows live in LoginViewModel; routes it asks for go out through navigate().
Item {
    id: root
    objectName: "loginPage"

    // The page's view-model; the page makes its own over the process-wide services when none is given.
    property LoginViewModel viewModel: null
    readonly property LoginViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    readonly property bool wide: root.width > 768

    signal navigate(string route, bool replace)

    LoginViewModel {
        id: ownViewModel
    }

    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    Connections {
        target: root.vm
        function onNavigateRequested(route, replace) {
            root.navigate(route, replace)
        }
    }

    readonly property color red700: "#D32F2F"
    readonly property color grey600: "#757575"

    // --- background ---------------------------------------------------------------------
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Theme.primary
            }
            GradientStop {
                position: 1
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
            }
        }
    }

    // --- layouts ------------------------------------------------------------------------
    Loader {
        anchors.fill: parent
        sourceComponent: root.wide ? pcLayout : mobileLayout
    }

    Component {
        id: mobileLayout
        Flickable {
            id: flick
            contentWidth: width
            contentHeight: Math.max(height, mobileColumn.implicitHeight + 48)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: mobileColumn
                width: Math.min(flick.width * 0.9, 400)
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(24, (flick.height - implicitHeight) / 2)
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
                    Layout.maximumWidth: flick.width - 48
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
                            color: root.grey600
                            font.pixelSize: 14
                            wrapMode: Text.Wrap
                        }
                        Item {
                            Layout.preferredHeight: 20
                        }
                        Loader {
                            Layout.fillWidth: true
                            sourceComponent: errorBox
                            active: root.vm.hasError
                            visible: active
                        }
                        Loader {
                            Layout.fillWidth: true
                            sourceComponent: loginForm
                            onLoaded: item.isPc = false
                        }
                    }
                }
            }
        }
    }

    Component {
        id: pcLayout
        RowLayout {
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
                            color: root.grey600
                            font.pixelSize: 16
                            wrapMode: Text.Wrap
                        }
                        Item {
                            Layout.preferredHeight: 40
                        }
                        Loader {
                            Layout.fillWidth: true
                            sourceComponent: errorBox
                            active: root.vm.hasError
                            visible: active
                        }
                        Loader {
                            Layout.fillWidth: true
                            sourceComponent: loginForm
                            onLoaded: item.isPc = true
                        }
                    }
                }
            }
        }
    }

    // --- error box ----------------------------------------------------------------------
    Component {
        id: errorBox
        Item {
            objectName: "errorBox"
            implicitHeight: box.height + 24
            Rectangle {
                id: box
                width: parent.width
                height: errorRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(1, 0, 0, 0.1)
                border.color: Qt.rgba(1, 0, 0, 0.3)
                RowLayout {
                    id: errorRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        code: root.vm.errorIcon
                        size: 20
                        color: root.red700
                    }
                    Text {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: root.vm.errorMessage
                        color: root.red700
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    // --- the form -----------------------------------------------------------------------
    Component {
        id: loginForm
        ColumnLayout {
            id: form
            property bool isPc: false
            spacing: 0

            Text {
                visible: form.isPc
                text: L10n.email
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
            }
            Item {
                visible: form.isPc
                Layout.preferredHeight: 8
            }
            LoginTextField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                iconCode: 0xf018
                label: form.isPc ? "" : L10n.email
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
                Layout.preferredHeight: form.isPc ? 24 : 20
            }
            Text {
                visible: form.isPc
                text: L10n.password
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
            }
            Item {
                visible: form.isPc
                Layout.preferredHeight: 8
            }
            LoginTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                iconCode: 0xe3b1
                label: form.isPc ? "" : L10n.password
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
            Item {
                Layout.preferredHeight: form.isPc ? 36 : 16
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
    }

    // --- language and theme buttons -----------------------------------------------------
    Row {
        x: 16
        y: 16
        spacing: 25
        layer.enabled: false

        LoginSelectorButton {
            id: languageButton
            objectName: "languageButton"
            tip: L10n.language
            onClicked: languageMenu.open()
            Row {
                spacing: 5
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    code: 0xe67b
                    size: 22
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: root.vm.localeDisplayName
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                }
            }
            Popup {
                id: languageMenu
                objectName: "languageMenu"
                y: parent.height + 10
                padding: 8
                background: Rectangle {
                    radius: 16
                    color: Theme.surfaceContainer
                    border.color: Qt.rgba(0, 0, 0, 0.08)
                }
                contentItem: Column {
                    Repeater {
                        model: root.vm.languageEntries
                        delegate: ItemDelegate {
                            required property var modelData
                            objectName: "languageEntry"
                            width: 200
                            height: 48
                            Accessible.name: modelData.text
                            onClicked: {
                                // Closed first: the new language rebuilds the entries, this
                                // one with them.
                                const value = modelData.value
                                languageMenu.close()
                                root.vm.setLocale(value)
                                L10n.setLanguage(value === "system" ? "" : value)
                            }
                            contentItem: Row {
                                spacing: 8
                                Item {
                                    width: 18
                                    height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    MaterialIcon {
                                        visible: modelData.current
                                        code: 0xe156
                                        size: 18
                                        color: Theme.primary
                                    }
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.text
                                    color: modelData.current ? Theme.primary : Theme.onSurface
                                    font.bold: modelData.current
                                    font.pixelSize: 14
                                }
                            }
                        }
                    }
                }
            }
        }

        LoginSelectorButton {
            id: themeButton
            objectName: "themeButton"
            tip: L10n.themeMode
            onClicked: themeMenu.open()
            Item {
                width: 24
                height: 24
                MaterialIcon {
                    code: 0xf24f
                    size: 24
                    color: "white"
                }
                Rectangle {
                    visible: root.vm.themeMode !== "system"
                    width: 10
                    height: 10
                    radius: 5
                    x: parent.width - width - 1
                    y: parent.height - height - 1
                    border.color: "white"
                    border.width: 1
                    color: root.vm.themeMode === "light" ? "#FFC107" : "#3F51B5"
                }
            }
            Popup {
                id: themeMenu
                objectName: "themeMenu"
                y: parent.height + 10
                padding: 8
                background: Rectangle {
                    radius: 16
                    color: Theme.surfaceContainer
                    border.color: Qt.rgba(0, 0, 0, 0.08)
                }
                contentItem: Column {
                    width: 240
                    Repeater {
                        model: [{
                                "mode": "system",
                                "icon": 0xe10c,
                                "text": L10n.auto_
                            }, {
                                "mode": "light",
                                "icon": 0xe37a,
                                "text": L10n.light
                            }, {
                                "mode": "dark",
                                "icon": 0xe1b0,
                                "text": L10n.dark
                            }]
                        delegate: ItemDelegate {
                            required property var modelData
                            readonly property bool current: root.vm.themeMode === modelData.mode
                            width: 240
                            height: 48
                            onClicked: {
                                root.vm.setThemeMode(modelData.mode)
                                themeMenu.close()
                            }
                            contentItem: RowLayout {
                                spacing: 12
                                MaterialIcon {
                                    code: modelData.icon
                                    size: 20
                                    color: parent.parent.current ? Theme.primary : Theme.onSurfaceVariant
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: modelData.text
                                    color: parent.parent.current ? Theme.primary : Theme.onSurface
                                    font.bold: parent.parent.current
                                    font.pixelSize: 14
                                }
                                MaterialIcon {
                                    visible: parent.parent.current
                                    code: 0xe156
                                    size: 18
                                    color: Theme.primary
                                }
                            }
                        }
                    }
                    Rectangle {
                        width: 240
                        height: 1
                        color: Theme.outlineVariant
                    }
                    ItemDelegate {
                        objectName: "pureBlackEntry"
                        width: 240
                        height: 48
                        onClicked: {
                            root.vm.togglePureBlack()
                            themeMenu.close()
                        }
                        contentItem: RowLayout {
                            spacing: 12
                            MaterialIcon {
                                code: 0xf04d8
                                size: 20
                                color: root.vm.pureBlack ? Theme.primary : Theme.onSurfaceVariant
                            }
                            Text {
                                Layout.fillWidth: true
                                text: L10n.pureBlackMode
                                color: Theme.onSurface
                                font.pixelSize: 14
                            }
                            CommonSwitch {
                                checked: root.vm.pureBlack
                                onToggled: {
                                    root.vm.setPureBlack(checked)
                                    themeMenu.close()
                                }
                            }
                        }
                    }
                    Rectangle {
                        width: 240
                        height: 1
                        color: Theme.outlineVariant
                    }
                    ItemDelegate {
                        objectName: "colorEntry"
                        width: 240
                        height: 48
                        onClicked: {
                            themeMenu.close()
                            colorDialog.open()
                        }
                        contentItem: RowLayout {
                            spacing: 12
                            MaterialIcon {
                                code: 0xe46b
                                size: 20
                                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
                            }
                            Text {
                                Layout.fillWidth: true
                                text: L10n.themeColor
                                color: Theme.onSurface
                                font.weight: Font.Medium
                                font.pixelSize: 14
                            }
                            Rectangle {
                                width: 24
                                height: 24
                                radius: 12
                                color: Theme.primary
                            }
                        }
                    }
                }
            }
        }
    }

    // --- colour dialog ------------------------------------------------------------------
    Popup {
        id: colorDialog
        objectName: "colorDialog"
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        padding: 20
        readonly property bool pc: root.wide
        width: pc ? 480 : Math.min(root.width - 32, 400)
        background: Rectangle {
            radius: 16
            color: Theme.surfaceContainerHigh
        }
        contentItem: ColumnLayout {
            spacing: 16
            RowLayout {
                spacing: 10
                MaterialIcon {
                    code: 0xe46b
                    size: 22
                    color: Theme.primary
                }
                Text {
                    text: L10n.themeColor
                    font.bold: true
                    font.pixelSize: 20
                    color: Theme.onSurface
                }
            }
            Text {
                Layout.fillWidth: true
                text: L10n.themeDesc
                font.pixelSize: 14
                color: root.grey600
                wrapMode: Text.Wrap
            }
            GridLayout {
                id: colorGrid
                Layout.fillWidth: true
                columns: colorDialog.pc ? 10 : 5
                columnSpacing: colorDialog.pc ? 8 : 12
                rowSpacing: colorDialog.pc ? 8 : 12
                readonly property real cell: (width - columnSpacing * (columns - 1)) / columns
                Repeater {
                    model: root.vm.colorChoices
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        Layout.preferredWidth: colorGrid.cell
                        Layout.preferredHeight: colorGrid.cell
                        radius: width / 2
                        color: modelData.argb === undefined || modelData.argb === null
                               ? Theme.primary : Qt.rgba(((modelData.argb >>> 16) & 0xff) / 255,
                                                         ((modelData.argb >>> 8) & 0xff) / 255,
                                                         (modelData.argb & 0xff) / 255, 1)
                        border.color: modelData.selected ? "white" : "transparent"
                        border.width: modelData.selected ? (colorDialog.pc ? 2 : 3) : 0
                        Behavior on border.width {
                            NumberAnimation {
                                duration: 150
                            }
                        }
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: modelData.selected
                            code: 0xe156
                            size: colorDialog.pc ? 16 : 22
                            color: "white"
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                root.vm.setPrimaryColor(modelData.argb === undefined ? null : modelData.argb)
                                colorDialog.close()
                            }
                        }
                    }
                }
            }
            Button {
                Layout.alignment: Qt.AlignRight
                text: L10n.cancel
                flat: true
                onClicked: colorDialog.close()
            }
        }
    }

    // --- retry button -------------------------------------------------------------------
    AbstractButton {
        id: retryButton
        objectName: "retryButton"
        visible: root.vm.showConfigRetry
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        width: 44
        height: 44
        enabled: !root.vm.isCheckingConfig
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: L10n.tryAgainGetConfig
        Accessible.name: L10n.tryAgainGetConfig
        onClicked: root.vm.checkApiAvailability()
        background: Rectangle {
            radius: 12
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
        }
        contentItem: Item {
            LoginSpinner {
                anchors.centerIn: parent
                visible: root.vm.isCheckingConfig
                width: 20
                height: 20
                strokeWidth: 2
            }
            MaterialIcon {
                anchors.centerIn: parent
                visible: !root.vm.isCheckingConfig
                code: 0xe514
                size: 24
                color: "white"
            }
        }
    }
}
