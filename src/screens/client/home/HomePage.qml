pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The shell behind "/home": one page of the navigation table at a time, a bottom bar in the
// mobile view or a rail otherwise, visited pages kept alive, and a loading overlay while the
// subscription is being imported.
Item {
    id: root
    objectName: "homePage"

    readonly property alias model: home
    readonly property alias scaffold: scaffold
    // After the first frame: the subscription import starts here.
    signal entered()

    HomeModel { id: home }

    // The subscription import on entering: its overlay is the home's loading overlay, its
    // messages the window's snack bars (a failure in the scheme's error colour).
    SubscriptionImport {
        id: importer
        onLoadingChanged: home.isLoading = importer.loading
        onSnackBar: (text, tone, durationMs) => Messenger.showMessage(text,
            tone === "success" ? Messenger.Success : (tone === "error" ? Messenger.Error : Messenger.Plain), durationMs)
    }
    onEntered: importer.start()
    Component.onDestruction: importer.dispose()

    Component.onCompleted: enterLater.start()
    Timer { id: enterLater; interval: 0; onTriggered: root.entered() }

    // The place for back handling around the shell.
    BackScope {
        objectName: "homeBackScope"
        anchors.fill: parent
        CommonScaffold {
            id: scaffold
            objectName: "homeScaffold"
            anchors.fill: parent
            title: home.title
            // The controller's runs under the home scaffold show its loading bar.
            externalLoadingCount: ControllerRuns.count
            bottomNavigationBar: home.mobile ? navigationBar : null
            sideNavigationBar: home.mobile ? null : navigationBar

            Item {
                id: pageView
                objectName: "pageView"
                anchors.fill: parent
                clip: true

                // Where the view stands, in pages; moves with the page index. The move is made here,
                // not by a bound behaviour, so it reads the animation flag of this very move.
                property real position: 0
                Component.onCompleted: pageView.position = home.pageIndex
                NumberAnimation {
                    id: slide
                    target: pageView
                    property: "position"
                    duration: 300
                    easing.type: Easing.Bezier
                    easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
                }
                Connections {
                    target: home
                    function onPageIndexChanged() {
                        slide.stop()
                        if (home.pageAnimated) {
                            slide.to = home.pageIndex
                            slide.start()
                        } else {
                            pageView.position = home.pageIndex
                        }
                    }
                }

                Repeater {
                    model: home.table
                    delegate: Item {
                        id: page
                        required property int index
                        required property var modelData
                        readonly property var entry: page.modelData
                        readonly property int offered: home.offeredIndexes.length > page.index ? home.offeredIndexes[page.index] : -1
                        readonly property bool current: page.offered >= 0 && page.offered === home.pageIndex
                        property bool visited: false
                        objectName: "page-" + page.entry.label
                        width: pageView.width
                        height: pageView.height
                        x: (page.offered - pageView.position) * pageView.width
                        visible: page.offered >= 0 && Math.abs(page.offered - pageView.position) < 1
                        onCurrentChanged: if (page.current) page.visited = true
                        Component.onCompleted: if (page.current) page.visited = true

                        Loader {
                            id: content
                            anchors.fill: parent
                            active: page.offered >= 0 && page.entry.available
                                    && (page.current || (page.entry.keep && page.visited))
                            source: active ? page.entry.url : ""
                            onLoaded: {
                                const page = content.item
                                if (page && page.scaffold !== undefined)
                                    page.scaffold = scaffold
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: navigationBar
        CommonNavigationBar {
            id: bar
            mobile: home.mobile
            items: home.items
            selectedIndex: home.selectedIndex
            showLabel: home.showLabel
            onSelected: (index) => home.select(index)
            onToggleLabels: home.toggleLabels()
            onWidthChanged: home.reportBarSize(bar.width, bar.height)
            onHeightChanged: home.reportBarSize(bar.width, bar.height)
            Component.onCompleted: measureLater.start()
            Timer { id: measureLater; interval: 0; onTriggered: home.reportBarSize(bar.width, bar.height) }
        }
    }

    // The loading overlay: a tap beside the card hides it; the import goes on.
    Rectangle {
        id: overlay
        objectName: "loadingOverlay"
        anchors.fill: parent
        visible: home.isLoading
        color: Theme.fixed.black30
        z: 100
        MouseArea {
            objectName: "loadingBarrier"
            anchors.fill: parent
            onClicked: {
                importer.hideOverlay()
                home.isLoading = false
            }
        }
        RectangularGlow {
            anchors.fill: card
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            glowRadius: 8
            spread: 0.1
            cornerRadius: card.radius + glowRadius
            color: Theme.fixed.black26
        }
        Rectangle {
            id: card
            objectName: "loadingCard"
            anchors.centerIn: parent
            width: cardRow.implicitWidth + 40
            height: cardRow.implicitHeight + 40
            radius: 16
            color: Theme.surface
            MouseArea { anchors.fill: parent }
            Column {
                id: cardRow
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator {
                    running: overlay.visible
                    palette.dark: Theme.primary
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.loadingConfig
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.onSurface
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.loadingConfig
                }
            }
        }
    }
}
