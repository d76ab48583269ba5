pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// One ticket's thread: the summary card, the messages as bubbles (the user's own on the end
// side, staff on the start side) and, while the ticket is open, the reply bar and the app bar's
// close action. The thread is a lazy list: only bubbles near the view are built.
CommonScaffold {
    id: root
    objectName: "ticketDetailPage"
    property real ticketId: 0
    readonly property TicketDetailViewModel model: detailModel
    readonly property BaseNavigator navigator: Navigation.navigator as BaseNavigator
    title: L10n.ticketDetail
    canPop: root.navigator !== null && root.navigator.depth > 1
    onBack: if (root.navigator) root.navigator.popPage()
    actions: detailModel.isOpen ? [closeAction, refreshAction] : [refreshAction]

    TicketDetailViewModel {
        id: detailModel
        // A qint64, a type Qt 6.4's qmllint does not know.
        // qmllint disable type
        ticketId: root.ticketId
        // qmllint enable type
        onPopRequested: (result) => { if (root.navigator) root.navigator.popWith(result) }
    }
    Component.onCompleted: detailModel.start()
    // A sent reply empties the field; a refused one leaves the text as typed.
    Connections {
        target: detailModel
        function onReplyTextChanged() {
            if (replyField.text !== detailModel.replyText)
                replyField.text = detailModel.replyText
        }
    }
    Component.onDestruction: detailModel.dispose()
    // Opened, or the user's reply come back: the newest message in view, once the thread is
    // shown and laid out.
    Connections {
        target: detailModel
        // Qt 6.4's qmllint takes Qt.callLater for a property.
        // qmllint disable
        function onNewestRequested() { Qt.callLater(root.showNewest) }
        // qmllint enable
    }
    function showNewest(): void {
        messageList.forceLayout()
        messageList.positionViewAtEnd()
    }

    Component {
        id: closeAction
        IconButton {
            objectName: "closeTicketAction"
            iconCode: 0xE16A
            label: L10n.closeTicket
            onClicked: detailModel.closeTicket()
        }
    }
    Component {
        id: refreshAction
        IconButton {
            objectName: "refreshAction"
            iconCode: 0xE514
            label: L10n.refresh
            onClicked: detailModel.refresh()
        }
    }

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        visible: detailModel.isLoading
        running: visible
        Accessible.name: L10n.loading
    }
    ErrorView {
        objectName: "ticketError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: !detailModel.isLoading && detailModel.hasError
        message: detailModel.errorMessage
        onRetry: detailModel.refresh()
    }

    Item {
        id: thread
        anchors.fill: parent
        visible: !detailModel.isLoading && !detailModel.hasError && detailModel.hasTicket

        // The summary stays above the thread (a list header cannot be built from this page's
        // bound components here).
        Column {
            id: summarySlot
            objectName: "summarySlot"
            x: 16
            y: 16
            width: parent.width - 32
            Rectangle {
                objectName: "summaryCard"
                width: parent.width
                height: summary.implicitHeight + 32
                radius: 12
                color: Theme.surfaceContainerLow
                border.width: 1
                border.color: Theme.outlineVariant
                Column {
                    id: summary
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8
                    Item {
                        width: parent.width
                        height: Math.max(subjectText.implicitHeight, statusLabel.height)
                        Text {
                            id: subjectText
                            objectName: "detailSubject"
                            width: parent.width - statusLabel.width - 8
                            text: detailModel.subject
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.toBold(Theme.titleLarge)
                            color: Theme.onSurface
                        }
                        TagLabel {
                            id: statusLabel
                            objectName: "detailStatus"
                            anchors.right: parent.right
                            text: detailModel.statusText
                            fill: detailModel.status === 0 ? Theme.primaryContainer : Theme.surfaceVariant
                            ink: detailModel.status === 0 ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
                        }
                    }
                    Item {
                        width: parent.width
                        height: Math.max(levelLabel.height, createdText.implicitHeight)
                        TagLabel {
                            id: levelLabel
                            objectName: "detailLevel"
                            text: L10n.priority + "：" + detailModel.levelText
                            fill: detailModel.level === 2 ? Theme.errorContainer
                                : (detailModel.level === 1 ? Theme.secondaryContainer : Theme.surfaceVariant)
                            ink: detailModel.level === 2 ? Theme.onErrorContainer
                               : (detailModel.level === 1 ? Theme.onSecondaryContainer : Theme.onSurfaceVariant)
                        }
                        Text {
                            id: createdText
                            objectName: "detailTime"
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            width: Math.max(0, parent.width - levelLabel.width - 8)
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideLeft
                            text: detailModel.time
                            textFormat: Text.PlainText
                            font: Theme.bodySmall
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
            Text {
                objectName: "noMessageText"
                visible: messageList.count === 0
                width: parent.width
                topPadding: 32
                bottomPadding: 16
                horizontalAlignment: Text.AlignHCenter
                text: L10n.noTicket
                textFormat: Text.PlainText
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
    }
        PullToRefresh {
            anchors { left: parent.left; right: parent.right; top: summarySlot.bottom; bottom: replyBar.top }
            refreshing: detailModel.isLoading
            onRefresh: detailModel.refresh()
            ListView {
                id: messageList
                objectName: "messageList"
                model: detailModel.messages
                clip: true
                topMargin: 8
                bottomMargin: 16
                leftMargin: 16
                rightMargin: 16
                ScrollBar.vertical: ScrollBar {}
                delegate: Column {
                    id: entry
                    required property int index
                    required property string text
                    required property string time
                    required property bool isMe
                    width: messageList.width - 32
                    Rectangle {
                        visible: entry.index > 0
                        width: parent.width
                        height: 1
                        color: Theme.outlineVariant
                    }
                    Item {
                        width: parent.width
                        height: bubbleColumn.implicitHeight + 32
                        Column {
                            id: bubbleColumn
                            objectName: "messageBubble"
                            readonly property bool mine: entry.isMe
                            x: entry.isMe ? parent.width - width - 16 : 16
                            y: 16
                            width: Math.min(parent.width - 32, Math.max(bubbleText.implicitWidth + 24, timeText.implicitWidth))
                            spacing: 4
                            Rectangle {
                                width: parent.width
                                height: bubbleText.implicitHeight + 16
                                radius: 8
                                color: entry.isMe ? Theme.primaryContainer : Theme.surfaceVariant
                                Text {
                                    id: bubbleText
                                    objectName: "messageText"
                                    x: 12
                                    y: 8
                                    width: parent.width - 24
                                    text: entry.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font: Theme.bodyMedium
                                    color: entry.isMe ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: entry.text
                                }
                            }
                            Text {
                                id: timeText
                                objectName: "messageTime"
                                anchors.right: entry.isMe ? parent.right : undefined
                                text: entry.time
                                textFormat: Text.PlainText
                                font: Theme.bodySmall
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            id: replyBar
            objectName: "replyBar"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            visible: detailModel.isOpen
            height: visible ? replyRow.implicitHeight + 32 : 0
            color: Theme.surface
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.top }
                height: 8
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(Theme.shadow.r, Theme.shadow.g, Theme.shadow.b, 0.1) }
                }
            }
            Row {
                id: replyRow
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 16
                OutlinedTextField {
                    id: replyField
                    objectName: "replyField"
                    width: parent.width - sendButton.width - 16
                    placeholderText: L10n.inputReplyContent
                    onTextChanged: detailModel.replyText = replyField.text
                    onAccepted: detailModel.submitReply()
                }
                FilledButton {
                    id: sendButton
                    objectName: "sendButton"
                    anchors.verticalCenter: replyField.verticalCenter
                    text: L10n.send
                    busy: detailModel.isSubmitting
                    onClicked: detailModel.submitReply()
                }
            }
        }
    }
}
