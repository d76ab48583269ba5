pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The plans page of the home shell: the catalogue as coloured cards in one column at mobile
// width and two wider; a card's buy button opens the plan's detail page.
Item {
    id: root
    objectName: "plansFragment"

    // The home scaffold; the page installs nothing in it.
    property var scaffold: null
    property PlansViewModel viewModel: null
    readonly property PlansViewModel vm: root.viewModel ? root.viewModel : ownViewModel
    readonly property bool mobile: KitEnvironment.mobile

    PlansViewModel { id: ownViewModel }
    Component.onCompleted: root.vm.start()
    Component.onDestruction: root.vm.dispose()

    Connections {
        target: root.vm
        function onPlanDetailReady(planDetail: var) {
            Navigation.push(detailPage, { planDetail: planDetail })
        }
    }
    Component {
        id: detailPage
        PlanDetailPage {}
    }

    BusyIndicator {
        objectName: "plansLoading"
        anchors.centerIn: parent
        visible: root.vm.isLoading
        running: visible
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 16
        visible: !root.vm.isLoading && root.vm.hasError
        Text {
            objectName: "plansError"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.vm.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FilledButton {
            objectName: "plansRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.retry
            onClicked: root.vm.fetchPlans()
        }
    }

    Text {
        objectName: "plansEmpty"
        anchors.centerIn: parent
        visible: !root.vm.isLoading && !root.vm.hasError && root.vm.plans.count === 0
        text: L10n.noPlanUse
        color: Theme.onSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    PullToRefresh {
        id: refresher
        objectName: "plansRefresh"
        anchors.fill: parent
        anchors.leftMargin: root.mobile ? 8 : 16
        anchors.rightMargin: root.mobile ? 8 : 16
        visible: !root.vm.isLoading && !root.vm.hasError && root.vm.plans.count > 0
        displacement: 40
        refreshing: root.vm.isLoading
        onRefresh: root.vm.fetchPlans()

        Flickable {
            id: list
            objectName: "plansList"
            contentWidth: width
            contentHeight: flow.implicitHeight + (root.mobile ? 16 : 0)
            boundsBehavior: Flickable.DragAndOvershootBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Flow {
                id: flow
                x: root.mobile ? 8 : 0
                y: root.mobile ? 8 : 0
                width: list.width - (root.mobile ? 16 : 0)
                spacing: root.mobile ? 10 : 10
                Repeater {
                    model: root.vm.plans
                    delegate: PlanCard {
                        required property var modelData
                        plan: modelData
                        width: root.mobile ? flow.width : (flow.width - 16) / 2
                        loading: root.vm.loadingIds.indexOf(modelData.id) >= 0
                        onBuy: root.vm.buy(modelData.id)
                    }
                }
            }
        }
    }
}
