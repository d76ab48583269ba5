pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The notice centre: every shown notice of the panel as a card (picture, title, date) that
// expands to its body, drawn as HTML or Markdown; a refresh action in the app bar.
CommonScaffold {
    id: root
    objectName: "noticePage"
    readonly property NoticePageModel model: pageModel
    readonly property BaseNavigator navigator: Navigation.navigator as BaseNavigator
    title: L10n.noticeCenter
    canPop: root.navigator !== null && root.navigator.depth > 1
    onBack: if (root.navigator) root.navigator.popPage()
    actions: [refreshAction]

    NoticePageModel { id: pageModel }
    Component.onCompleted: pageModel.start()
    Component.onDestruction: pageModel.dispose()

    // Outside markup: its own colours and sizes give way to the theme's.
    readonly property string htmlStyle: "body, p { font-size: 14px; color: " + Theme.onSurface + "; margin: 0px; padding: 0px }"
                                        + " a { color: " + Theme.primary + "; text-decoration: underline }"

    Component {
        id: refreshAction
        Item {
            implicitWidth: 40
            implicitHeight: 40
            IconButton {
                objectName: "refreshAction"
                anchors.fill: parent
                visible: !pageModel.isRefreshing
                iconCode: 0xE514
                label: L10n.refresh
                onClicked: pageModel.refresh()
            }
            BusyIndicator {
                objectName: "refreshSpinner"
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: pageModel.isRefreshing
                running: visible
                Accessible.name: L10n.refresh
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.dark ? Theme.surface : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.05) }
            GradientStop { position: 0.3; color: Theme.dark ? Theme.surface : "white" }
        }
    }

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        visible: pageModel.isLoading
        running: visible
        Accessible.name: L10n.loading
    }

    ErrorView {
        objectName: "noticeError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: !pageModel.isLoading && pageModel.hasError
        iconCode: 0xE237
        heading: L10n.loadingFailed
        message: pageModel.errorMessage
        raisedRetry: true
        onRetry: pageModel.refresh()
    }

    Column {
        objectName: "noticeEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: !pageModel.isLoading && !pageModel.hasError && noticeList.count === 0
        spacing: 0
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            code: 0xE44F
            size: 48
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.5)
        }
        Item { width: 1; height: 16 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.noNotice
            textFormat: Text.PlainText
            font: Theme.titleLarge
            color: Theme.onSurface
            Accessible.role: Accessible.Heading
            Accessible.name: L10n.noNotice
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.noNoticeDesc
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.6)
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.noNoticeDesc
        }
    }

    ListView {
        id: noticeList
        objectName: "noticeList"
        anchors.fill: parent
        visible: !pageModel.isLoading && !pageModel.hasError && noticeList.count > 0
        model: pageModel.notices
        clip: true
        readonly property real side: root.width < 600 ? 12 : 16
        topMargin: 16
        bottomMargin: 16
        leftMargin: noticeList.side
        rightMargin: noticeList.side
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: Item {
            id: card
            objectName: "noticeCard"
            required property int index
            required property string title
            required property string content
            required property string imgUrl
            required property string date
            required property bool html
            required property bool expanded
            width: noticeList.width - 2 * noticeList.side
            height: surface.height + 16

            RectangularGlow {
                anchors.fill: surface
                anchors.topMargin: 2
                anchors.bottomMargin: -2
                glowRadius: 4
                spread: 0.1
                cornerRadius: 12 + glowRadius
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.2)
            }
            Item {
                id: surface
                width: card.width
                height: cardColumn.implicitHeight
                GradientSurface {
                    anchors.fill: parent
                    radius: 12
                    startColor: Theme.dark ? Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.9) : "white"
                    endColor: Theme.dark ? Qt.rgba(Theme.surfaceVariant.r, Theme.surfaceVariant.g, Theme.surfaceVariant.b, 0.8)
                                         : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.05)
                }
                Column {
                    id: cardColumn
                    width: parent.width
                    NetworkPicture {
                        objectName: "noticePicture"
                        visible: card.imgUrl.length > 0
                        width: parent.width
                        height: visible ? 180 : 0
                        source: card.imgUrl
                        fallbackIcon: 0xE238
                        radius: 12
                        roundBottom: false
                        fallbackSize: 48
                        accessibleName: card.title
                    }
                    AbstractButton {
                        id: header
                        objectName: "noticeHeader"
                        width: parent.width
                        padding: 16
                        Accessible.role: Accessible.Button
                        Accessible.name: card.title
                        onClicked: pageModel.toggleExpanded(card.index)
                        // The ink rounds only the card's own corners: square under the
                        // picture, and above the body of an open card (cut off by the clip).
                        background: Item {
                            objectName: "noticeHeaderInk"
                            clip: true
                            Rectangle {
                                readonly property real above: card.imgUrl.length > 0 ? 12 : 0
                                readonly property real below: card.expanded ? 12 : 0
                                y: -above
                                width: parent.width
                                height: parent.height + above + below
                                radius: 12
                                color: Theme.primary
                                opacity: header.pressed ? 0.08 : (header.hovered ? 0.04 : 0)
                            }
                        }
                        contentItem: Column {
                            spacing: 8
                            Row {
                                width: parent.width
                                spacing: 8
                                Text {
                                    objectName: "noticeTitle"
                                    width: parent.width - 32
                                    text: card.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font: Theme.toBold(Theme.titleLarge)
                                    color: Theme.onSurface
                                }
                                MaterialIcon {
                                    code: 0xE246
                                    size: 24
                                    rotation: card.expanded ? 180 : 0
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            NoticeDateLabel {
                                objectName: "noticeDate"
                                visible: card.date.length > 0
                                date: card.date
                            }
                        }
                    }
                    // Only an open card draws its body.
                    Item {
                        objectName: "noticeBodySlot"
                        width: parent.width
                        visible: card.expanded
                        height: visible ? body.implicitHeight + 16 : 0
                        RichTextView {
                            id: body
                            objectName: "noticeBody"
                            x: 16
                            width: parent.width - 32
                            visible: card.expanded
                            markup: !card.expanded ? ""
                                  : card.html ? card.content
                                  : NoticeMarkup.markdown(card.content, Theme.headlineSmall, Theme.titleLarge, Theme.titleMedium, 14, Theme.onSurface)
                            // Markdown arrives already drawn with the theme's styles.
                            format: "html"
                            styleSheet: card.html ? root.htmlStyle : ""
                            font.family: Theme.bodyMedium.family
                            font.pixelSize: 14
                            color: Theme.onSurface
                            linkHandler: function(link) { NoticeMarkup.open(link) }
                        }
                    }
                }
            }
        }
    }
}
