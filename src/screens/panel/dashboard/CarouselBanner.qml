pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.Widgets
import Orvane.Screens.Panel

// The picture carousel above the dashboard's header card: one full-width page per valid entry in
// a frame 184 high, turning by itself every five seconds over one second (ease in and out),
// waiting while touched; a pill of page dots; a tap opens the entry's link.
Item {
    id: root
    objectName: "carouselBanner"
    // The remote configuration's entries (image and address of each).
    property var carousel: []
    readonly property alias model: banner
    readonly property alias view: pages

    implicitWidth: banner.count > 0 ? 400 : 0
    implicitHeight: banner.count > 0 ? 184 + 2 : 0
    visible: banner.count > 0

    CarouselBannerModel {
        id: banner
        carousel: root.carousel
        frameWidth: root.width
        touched: pages.dragging || pages.touching
        onAdvance: root.next()
        Component.onCompleted: banner.start()
    }

    // The next page, over one second along the ease-in-out curve.
    function next(): void {
        if (banner.count < 2)
            return
        // A turn still under way ends at its page first.
        if (turn.running)
            turn.complete()
        turn.from = pages.offset
        turn.to = pages.offset - 1
        turn.start()
    }
    NumberAnimation {
        id: turn
        target: pages
        property: "offset"
        duration: 1000
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
    }

    Rectangle {
        id: card
        objectName: "carouselCard"
        width: parent.width
        height: 184
        visible: banner.count > 0
        radius: 12
        color: Theme.surfaceContainer
        border.width: 1
        border.color: Theme.toSoft(Theme.onSurface)
        // The sliding pages stop at the card's edges; each picture cuts itself to the card's
        // rounded outline as it is painted.
        clip: true

        PathView {
            id: pages
            objectName: "carouselPages"
            anchors.fill: parent
            model: banner.items
            pathItemCount: banner.count
            snapMode: PathView.SnapOneItem
            highlightRangeMode: PathView.StrictlyEnforceRange
            preferredHighlightBegin: 0.5
            preferredHighlightEnd: 0.5
            highlightMoveDuration: 1000
            interactive: banner.count > 1
            property bool touching: false
            onCurrentIndexChanged: banner.pageChanged(pages.currentIndex)
            onDraggingChanged: if (pages.dragging) turn.stop()
            path: Path {
                startX: pages.width / 2 - banner.count * pages.width / 2
                startY: pages.height / 2
                PathLine { x: pages.width / 2 + banner.count * pages.width / 2; y: pages.height / 2 }
            }

            delegate: Item {
                id: page
                objectName: "carouselPage"
                required property var modelData
                required property int index
                readonly property string image: page.modelData.image
                readonly property string address: page.modelData.address
                readonly property CarouselPictureSource source: banner.source(page.image)
                width: pages.width
                height: pages.height
                Accessible.role: Accessible.Link
                Accessible.name: page.modelData.label
                Accessible.onPressAction: banner.handleTap(page.address)

                RectangularGlow {
                    anchors.fill: frame
                    anchors.topMargin: 3 + 1
                    anchors.bottomMargin: -3 + 1
                    glowRadius: 5
                    spread: 0.2
                    cornerRadius: 8 + glowRadius
                    color: Qt.rgba(Theme.shadow.r, Theme.shadow.g, Theme.shadow.b, 0.1)
                }
                // Moved with the page: the picture's cut along the card moves with it.
                onXChanged: picture.update()
                Item {
                    id: frame
                    anchors.fill: parent
                    CarouselPicture {
                        id: picture
                        objectName: "carouselPicture"
                        anchors.fill: parent
                        radius: 8
                        frame: card
                        frameRadius: card.radius
                        backdrop: page.source && page.source.status === CarouselPictureSource.Failed
                                  ? Theme.surfaceVariant : Theme.surface
                        source: page.source
                        fit: banner.fits[page.image] ?? "cover"
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        running: visible
                        visible: !page.source || page.source.status === CarouselPictureSource.Loading
                    }
                    MaterialIcon {
                        objectName: "carouselError"
                        anchors.centerIn: parent
                        visible: page.source !== null && page.source.status === CarouselPictureSource.Failed
                        code: 0xE238
                        size: 24
                        color: Theme.error
                    }
                }
                TapHandler {
                    id: tap
                    objectName: "carouselTap"
                    onPressedChanged: pages.touching = tap.pressed
                    onTapped: banner.handleTap(page.address)
                }
            }
        }

        // The page dots in a half-transparent pill, 8 above the bottom edge.
        Rectangle {
            objectName: "carouselDots"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            width: dots.implicitWidth + 12
            height: dots.implicitHeight + 4
            radius: 12
            color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.5)
            Row {
                id: dots
                anchors.centerIn: parent
                Repeater {
                    model: banner.count
                    delegate: Item {
                        id: dot
                        required property int index
                        objectName: "carouselDot"
                        readonly property bool current: dot.index === banner.currentIndex
                        width: 12
                        height: 8
                        Rectangle {
                            x: 2
                            width: 8
                            height: 8
                            radius: 4
                            color: dot.current ? Theme.primary
                                               : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.3)
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "carouselOutline"
        visible: banner.count > 0
        anchors.fill: card
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Theme.toSoft(Theme.onSurface)
    }
}
