pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets
import Orvane.Screens.Panel

// The chat in its web view on white, at most 559 px wide; a failure shows its text and, while
// automatic retries remain, a button that loads the chat again.
Rectangle {
    id: root
    objectName: "chatWidget"
    color: "white"

    property alias nickname: model.nickname
    property alias email: model.email
    property alias websiteId: model.websiteId
    property alias sessionData: model.sessionData
    readonly property ChatWidgetModel chat: model
    signal loaded()
    signal agentMessage(string text)

    ChatWidgetModel {
        id: model
        onLoaded: root.loaded()
        onAgentMessage: text => root.agentMessage(text)
    }
    Component.onCompleted: model.start()
    Component.onDestruction: model.dispose()

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 559)
        height: parent.height

        ChatWebView {
            objectName: "chatWebView"
            anchors.fill: parent
            model: root.chat
            active: root.chat.webViewShown
        }
        Column {
            objectName: "chatError"
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 16
            visible: !root.chat.webViewShown
            Text {
                objectName: "chatErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.chat.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                color: Theme.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            FilledButton {
                objectName: "chatRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.chat.canRetry
                text: "重试"
                onClicked: root.chat.initWebView()
            }
        }
    }
}
