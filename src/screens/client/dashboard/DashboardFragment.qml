pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.L10n
import Orvane.Widgets
import Orvane.Widgets.Grid
import Orvane.Screens.Client

// The first page of the home screen: the carousel, the header card (subscription card above
// the proxy selector) and the editable grid of tiles. While current it puts the notice, add
// and edit actions into the home app bar and the start button as its floating button.
Item {
    id: root
    objectName: "dashboardFragment"

    // The home scaffold; the page installs nothing without it.
    property CommonScaffold scaffold: null
    readonly property alias model: dashboard
    readonly property alias grid: superGrid
    readonly property real padding: dashboard.small ? 12 : 16

    DashboardModel {
        id: dashboard
        onActivated: root.initPageState()
        onNoticePopup: (title, content) => root.showNotice(title, content)
        onPaymentSucceeded: {
            const card = subscriptionCard.item
            if (card && typeof card.refreshData === "function")
                card.refreshData()
        }
    }

    // After the current frame, into the home scaffold.
    function initPageState(): void { install.restart() }
    Timer {
        id: install
        interval: 0
        onTriggered: {
            if (!root.scaffold)
                return
            root.scaffold.setActions([noticeAction, addAction, editAction])
            root.scaffold.setFloatingActionButton(startButton)
            root.scaffold.setSearchHandler(null)
            root.scaffold.onKeywordsUpdate = null
        }
    }
    function showNotice(title: string, content: string): void {
        // A notice that arrives after the home screen has left the page stack (signed out, the
        // password changed) is not the next screen's: it would stand over the sign-in page and
        // take the user's first tap there.
        if (!root.onPageStack() || !dashboard.componentAvailable(dashboard.noticeDialogUrl))
            return
        const component = Qt.createComponent(dashboard.noticeDialogUrl)
        if (component.status === Component.Ready)
            PageDialogs.showCommonDialog(component, { title: title, content: content })
    }
    // Whether the page holding this dashboard is still on the window's page stack.
    function onPageStack(): bool {
        const navigator = Navigation.navigator as StackView
        if (!navigator)
            return true
        return navigator.find(function(page) {
            for (let item = root as Item; item; item = item.parent)
                if (item === page)
                    return true
            return false
        }) !== null
    }
    // Renewal and reset from the subscription card: the plan's detail page, or the failure.
    function openPlanDetail(planDetail: var): void {
        if (!dashboard.componentAvailable(dashboard.planDetailPageUrl))
            return
        const component = Qt.createComponent(dashboard.planDetailPageUrl)
        if (component.status === Component.Ready)
            Navigation.push(component, { planDetail: planDetail })
    }
    function showCardFailure(text: string): void {
        const host = root.Window.window ? root.Window.window.contentItem : null
        if (host)
            snackComponent.createObject(host, { text: text, color: Theme.error, duration: 4000, margin: 10, radius: 10 })
    }
    Component {
        id: snackComponent
        SnackBar {}
    }
    Connections {
        target: subscriptionCard.item
        ignoreUnknownSignals: true
        function onOpenPlanDetail(planDetail: var) { root.openPlanDetail(planDetail) }
        function onShowSnackBar(text: string) { root.showCardFailure(text) }
    }
    function openNoticePage(): void {
        if (!dashboard.componentAvailable(dashboard.noticePageUrl))
            return
        const component = Qt.createComponent(dashboard.noticePageUrl)
        if (component.status === Component.Ready)
            Navigation.push(component, {})
    }

    Connections {
        target: dashboard
        function onTilesChanged() {
            if (!superGrid.isEdit)
                superGrid.gridState.items = dashboard.tiles
        }
    }

    Component {
        id: noticeAction
        IconButton {
            objectName: "noticeAction"
            iconCode: 0xE44F
            iconColor: Theme.primary
            label: L10n.noticeCenter
            onClicked: root.openNoticePage()
        }
    }
    Component {
        id: addAction
        Item {
            implicitWidth: visible ? addButton.implicitWidth : 0
            implicitHeight: addButton.implicitHeight
            visible: superGrid.isEdit && superGrid.addableItems.length > 0
            IconButton {
                id: addButton
                objectName: "addTileAction"
                iconCode: 0xE04F
                iconColor: Theme.primary
                label: "添加组件"
                onClicked: superGrid.showAddModal()
            }
        }
    }
    Component {
        id: editAction
        IconButton {
            objectName: "editAction"
            iconCode: superGrid.isEdit ? 0xE550 : 0xE21A
            iconColor: Theme.primary
            label: "编辑控制台"
            onClicked: superGrid.isEdit = !superGrid.isEdit
        }
    }
    Component {
        id: startButton
        StartButton {}
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.dark ? Theme.surface : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.05) }
            GradientStop { position: 0.3; color: Theme.dark ? Theme.surface : "white" }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 4 + 88
        clip: true
        interactive: !superGrid.isEdit || contentHeight > height

        Column {
            id: column
            x: root.padding
            y: 4
            width: flick.width - 2 * root.padding
            spacing: 0

            Loader {
                objectName: "carouselSlot"
                width: column.width
                active: dashboard.carousel.length > 0 && dashboard.componentAvailable(dashboard.carouselUrl)
                source: active ? dashboard.carouselUrl : ""
                onLoaded: item.carousel = Qt.binding(function() { return dashboard.carousel })
            }

            Item { width: 1; height: 8 }
            Item {
                id: header
                objectName: "headerCard"
                width: column.width
                height: headerColumn.implicitHeight + 8
                // Elevation 4 in the primary colour at 20 %.
                RectangularGlow {
                    objectName: "headerCardShadow"
                    anchors.fill: parent
                    anchors.topMargin: 3
                    anchors.bottomMargin: -3
                    glowRadius: 6
                    spread: 0.1
                    cornerRadius: 12 + glowRadius
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.2)
                }
                GradientSurface {
                    anchors.fill: parent
                    radius: 12
                    startColor: Theme.dark ? Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.9) : "white"
                    endColor: Theme.dark ? Qt.rgba(Theme.surfaceDim.r, Theme.surfaceDim.g, Theme.surfaceDim.b, 0.8)
                                         : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.05)
                }
                Column {
                    id: headerColumn
                    x: 10
                    y: 4
                    width: header.width - 20
                    spacing: 1
                    Loader {
                        id: subscriptionCard
                        objectName: "subscriptionCardSlot"
                        width: headerColumn.width
                        active: dashboard.componentAvailable(dashboard.subscriptionCardUrl)
                        source: active ? dashboard.subscriptionCardUrl : ""
                    }
                    Loader {
                        objectName: "proxySelectorSlot"
                        width: headerColumn.width
                        active: dashboard.componentAvailable(dashboard.proxySelectorUrl)
                        source: active ? dashboard.proxySelectorUrl : ""
                    }
                }
            }
            Item { width: 1; height: 12 }

            Row {
                objectName: "featureHeading"
                visible: superGrid.length > 0
                // As wide as the page, so a right-to-left reading starts it at the right edge.
                width: column.width
                leftPadding: 4
                rightPadding: 4
                topPadding: 8
                bottomPadding: 8
                spacing: 4
                MaterialIcon { code: 0xE1B1; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: L10n.feature
                    font: Theme.toBold(Theme.titleMedium)
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Heading
                    Accessible.name: L10n.feature
                }
            }

            SuperGrid {
                id: superGrid
                objectName: "dashboardGrid"
                width: column.width
                height: implicitHeight
                crossAxisCount: dashboard.columns
                mainAxisSpacing: 16
                crossAxisSpacing: 16
                initialItems: dashboard.tiles
                addableItemsBuilder: function(items) { return dashboard.addableTiles(items) }
                primary: Theme.primary
                badgeIconColor: Theme.onPrimary
                secondaryContainer: Theme.secondaryContainer
                surfaceContainer: Theme.surfaceContainer
                // The kit's sheet: a side sheet, from the bottom at mobile width.
                openSheet: (body, title, width) => Navigation.showSheet(body, title, width)
                onSave: (items) => dashboard.save(items)
                delegate: Item {
                    id: tile
                    required property var itemData
                    implicitHeight: slot.item ? (slot.item as Item).implicitHeight : 84
                    Loader {
                        id: slot
                        anchors.fill: parent
                        active: tile.itemData.available === true
                        source: active ? tile.itemData.url : ""
                    }
                }
            }
        }
    }

    // Pages other than the first keep the bar's actions away from their own.
    Connections {
        target: root.scaffold
        enabled: root.scaffold !== null
        ignoreUnknownSignals: true
        function onTitleChanged() {
            if (dashboard.isCurrent)
                root.initPageState()
        }
    }
}
