pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The ticket inbox: one card per ticket with its priority band, subject, last message and its
// status pill (or, while open, a close button); an add action opens the new-ticket form, and a
// tap on a card opens its thread.
CommonScaffold {
    id: root
    objectName: "ticketListPage"
    readonly property TicketListViewModel model: listModel
    readonly property BaseNavigator navigator: Navigation.navigator as BaseNavigator
    title: L10n.myTickets
    canPop: root.navigator !== null && root.navigator.depth > 1
    onBack: if (root.navigator) root.navigator.popPage()
    actions: [addAction]

    TicketListViewModel { id: listModel }
    Component.onCompleted: listModel.start()
    Component.onDestruction: listModel.dispose()

    Component {
        id: createForm
        CreateTicketDialog {}
    }
    Component {
        id: addAction
        Item {
            implicitWidth: listModel.isCreating ? 52 : 40
            implicitHeight: 40
            IconButton {
                objectName: "createTicketAction"
                anchors.fill: parent
                visible: !listModel.isCreating
                iconCode: 0xE047
                label: L10n.createTicket
                onClicked: listModel.createTicket(createForm)
            }
            BusyIndicator {
                objectName: "createSpinner"
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: listModel.isCreating
                running: visible
                Accessible.name: L10n.createTicket
            }
        }
    }

    // The band and text colours of a priority.
    function bandColor(level: int): color {
        const c = level === 2 ? Theme.errorContainer : (level === 1 ? Theme.secondaryContainer : Theme.primaryContainer)
        // Laid over the card as one opaque colour, so the band's parts blend alike.
        return Qt.tint(Theme.surfaceContainerLow, Qt.rgba(c.r, c.g, c.b, 0.5))
    }
    function bandInk(level: int): color {
        return level === 2 ? Theme.onErrorContainer : (level === 1 ? Theme.onSecondaryContainer : Theme.onPrimaryContainer)
    }

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        visible: listModel.isLoading
        running: visible
        Accessible.name: L10n.loading
    }
    ErrorView {
        objectName: "ticketError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: !listModel.isLoading && listModel.hasError
        message: listModel.errorMessage
        onRetry: listModel.refresh()
    }
    Text {
        objectName: "noTicketText"
        anchors.centerIn: parent
        visible: !listModel.isLoading && !listModel.hasError && ticketList.count === 0
        text: L10n.noTicket
        textFormat: Text.PlainText
        font: Theme.bodyLarge
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.noTicket
    }

    PullToRefresh {
        anchors.fill: parent
        visible: !listModel.isLoading && !listModel.hasError && ticketList.count > 0
        refreshing: listModel.isLoading
        onRefresh: listModel.refresh()
        ListView {
            id: ticketList
            objectName: "ticketList"
            model: listModel.tickets
            clip: true
            topMargin: 16
            bottomMargin: 16
            leftMargin: 16
            rightMargin: 16
            spacing: 12
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: card
                objectName: "ticketCard"
                required property real ticketId
                required property string subject
                required property int level
                required property string levelText
                required property int status
                required property string statusText
                required property string time
                required property string preview
                required property bool hasPreview
                width: ticketList.width - 32
                height: cardColumn.implicitHeight

                // The whole card opens the thread; the close button above it takes its own taps.
                AbstractButton {
                    id: tapArea
                    objectName: "ticketCardButton"
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    Accessible.name: card.subject
                    onClicked: listModel.openTicket(card.ticketId)
                    background: Rectangle {
                        radius: 12
                        color: Theme.surfaceContainerLow
                        border.width: 1
                        border.color: tapArea.hovered ? Theme.outline : Theme.outlineVariant
                    }
                }
                Item {
                    width: card.width
                    Column {
                        id: cardColumn
                        width: card.width
                        // The band sits inside the card's outline, which stays whole around it.
                        topPadding: 1
                        Rectangle {
                            id: band
                            objectName: "levelBand"
                            readonly property color ink: root.bandInk(card.level)
                            x: 1
                            width: parent.width - 2
                            height: bandRow.implicitHeight + 16
                            radius: 11
                            color: root.bandColor(card.level)
                            // Square lower corners: the band runs into the card's body.
                            Rectangle {
                                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                                height: parent.radius
                                color: band.color
                            }
                            Row {
                                id: bandRow
                                x: 16
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                MaterialIcon { code: 0xE0EE; size: 20; color: band.ink; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    objectName: "levelText"
                                    text: L10n.priority + "：" + card.levelText
                                    textFormat: Text.PlainText
                                    font: Theme.labelLarge
                                    color: band.ink
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            Text {
                                objectName: "ticketTime"
                                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                                text: card.time
                                textFormat: Text.PlainText
                                font: Theme.bodySmall
                                color: Qt.rgba(band.ink.r, band.ink.g, band.ink.b, 0.8)
                            }
                        }
                        Item {
                            width: parent.width
                            height: bodyColumn.implicitHeight + 32
                            Column {
                                id: bodyColumn
                                x: 16
                                y: 16
                                width: parent.width - 32
                                spacing: 8
                                Item {
                                    width: parent.width
                                    height: Math.max(subjectText.implicitHeight, trailing.height)
                                    Text {
                                        id: subjectText
                                        objectName: "ticketSubject"
                                        width: parent.width - trailing.width - 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: card.subject
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font: Theme.toBold(Theme.titleMedium)
                                        color: Theme.onSurface
                                    }
                                    Item {
                                        id: trailing
                                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                        width: card.status === 0 ? closeButton.width : pill.width
                                        height: card.status === 0 ? closeButton.height : pill.height
                                        AbstractButton {
                                            id: closeButton
                                            objectName: "closeTicketButton"
                                            visible: card.status === 0
                                            enabled: !listModel.isClosing
                                            leftPadding: 12
                                            rightPadding: 12
                                            topPadding: 8
                                            bottomPadding: 8
                                            Accessible.role: Accessible.Button
                                            Accessible.name: L10n.closeTicket
                                            onClicked: listModel.closeTicket(card.ticketId)
                                            background: Rectangle {
                                                radius: 20
                                                color: closeButton.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
                                                border.width: 1
                                                border.color: Theme.outline
                                            }
                                            contentItem: Row {
                                                spacing: 4
                                                // Hidden by opacity, so the button keeps its size.
                                                opacity: listModel.isClosing ? 0 : 1
                                                MaterialIcon { code: 0xE15A; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                                                Text {
                                                    text: L10n.closeTicket
                                                    textFormat: Text.PlainText
                                                    font: Theme.labelLarge
                                                    color: Theme.primary
                                                    anchors.verticalCenter: parent.verticalCenter
                                                }
                                            }
                                            BusyIndicator {
                                                anchors.centerIn: parent
                                                width: 20
                                                height: 20
                                                visible: listModel.isClosing
                                                running: visible
                                                Accessible.name: L10n.closeTicket
                                            }
                                        }
                                        Rectangle {
                                            id: pill
                                            objectName: "statusPill"
                                            visible: card.status !== 0
                                            width: pillRow.implicitWidth + 24
                                            height: pillRow.implicitHeight + 12
                                            radius: 20
                                            color: Theme.surfaceVariant
                                            Row {
                                                id: pillRow
                                                anchors.centerIn: parent
                                                spacing: 4
                                                MaterialIcon { code: card.status === 1 ? 0xE3B1 : 0xE159; size: 16; color: Theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                                                Text {
                                                    objectName: "statusText"
                                                    text: card.statusText
                                                    textFormat: Text.PlainText
                                                    font: Theme.labelMedium
                                                    color: Theme.onSurfaceVariant
                                                    anchors.verticalCenter: parent.verticalCenter
                                                    Accessible.role: Accessible.StaticText
                                                    Accessible.name: card.statusText
                                                }
                                            }
                                        }
                                    }
                                }
                                Text {
                                    objectName: "ticketPreview"
                                    visible: card.hasPreview
                                    width: parent.width
                                    text: card.preview
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font: Theme.bodyMedium
                                    color: Theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
