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

    LoginBackground {
        anchors.fill: parent
    }

    Loader {
        anchors.fill: parent
        sourceComponent: root.wide ? wideLayout : mobileLayout
    }
    Component {
        id: mobileLayout
        LoginMobileLayout {
            vm: root.vm
        }
    }
    Component {
        id: wideLayout
        LoginWideLayout {
            vm: root.vm
        }
    }

    // The language and theme buttons, at the edge the language reads from: over the brand
    // panel of the wide layout, which mirrors with them, so that they stay white on its shade.
    Row {
        objectName: "selectorRow"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 25
        layer.enabled: false
        LoginLanguageMenu {
            vm: root.vm
        }
        LoginThemeMenu {
            vm: root.vm
            onColorRequested: colorDialog.open()
        }
    }

    LoginColorDialog {
        id: colorDialog
        vm: root.vm
        wide: root.wide
        width: root.wide ? 480 : Math.min(root.width - 32, 400)
    }

    // Tries the availability check again.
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
