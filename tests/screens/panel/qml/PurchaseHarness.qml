import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The purchase path as the window shows it: the page stack starting at the plans page (or the
// orders or traffic page), the dialog host, the window's snack bar, and a stand-in home screen
// that the "/home" route replaces everything with.
Item {
    id: window
    width: 1200
    height: 900

    property string startPage: "plans"
    readonly property alias navigator: navigator

    function goHome(): void { navigator.replaceAll(homeStub, {}) }

    BaseNavigator {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        Component.onCompleted: {
            Navigation.navigator = navigator
            navigator.push(window.startPage === "orders" ? ordersPage
                           : window.startPage === "traffic" ? trafficPage : plansPage)
        }
    }
    DialogHost { blurSource: navigator }
    SnackBarHost { anchors.fill: parent }

    Component {
        id: plansPage
        CommonScaffold {
            title: L10n.plans
            PlansFragment { anchors.fill: parent }
        }
    }
    Component {
        id: ordersPage
        CommonScaffold {
            title: L10n.orders
            OrdersFragment { anchors.fill: parent }
        }
    }
    Component {
        id: trafficPage
        TrafficDetailPage {}
    }
    Component {
        id: homeStub
        Item { objectName: "homeStub" }
    }
}
