import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// Live chat with support: the chat's website id from the remote configuration, then the chat
// widget with who is writing; a failure to find the id shows its text and Retry.
CommonScaffold {
    id: root
    objectName: "customerServicePage"
    title: L10n.onlineCustomerService
    canPop: true

    // The account page's records; empty when opened by the route.
    property var userInfo: ({})
    property var subscribeInfo: ({})
    readonly property var navigator: Navigation.navigator
    readonly property CustomerServiceViewModel vm: viewModel
    onBack: root.navigator.popPage()

    CustomerServiceViewModel {
        id: viewModel
        userInfo: root.userInfo ? root.userInfo : ({})
        subscribeInfo: root.subscribeInfo ? root.subscribeInfo : ({})
    }
    Component.onCompleted: viewModel.start()
    Component.onDestruction: viewModel.dispose()

    Item {
        anchors.fill: parent

        Column {
            objectName: "customerServiceError"
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 16
            visible: viewModel.hasError
            Text {
                objectName: "customerServiceErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                color: Theme.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            FilledButton {
                objectName: "customerServiceRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.retry
                onClicked: viewModel.retry()
            }
        }
        BusyIndicator {
            objectName: "customerServiceLoading"
            anchors.centerIn: parent
            visible: !viewModel.hasError && !viewModel.hasWebsiteId
            running: visible
            Accessible.name: L10n.loading
        }
        // Made only once the id is known: only then does the web view's engine start.
        Loader {
            objectName: "chatWidgetLoader"
            anchors.fill: parent
            active: !viewModel.hasError && viewModel.hasWebsiteId
            source: "ChatWidget.qml"
            onLoaded: {
                const widget = item as ChatWidget
                widget.nickname = Qt.binding(() => viewModel.nickname)
                widget.email = Qt.binding(() => viewModel.email)
                widget.websiteId = Qt.binding(() => viewModel.websiteId)
                widget.sessionData = Qt.binding(() => viewModel.sessionData)
            }
        }
    }
}
