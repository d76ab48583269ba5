import QtQuick
import Orvane.Widgets
import Orvane.Screens.Client

// The home shell as the window shows it: the page stack with the home page, and the dialog host.
Item {
    id: window
    width: 1200
    height: 900

    readonly property alias navigator: navigator
    readonly property alias dialogHost: host
    property Item home: null

    BaseNavigator {
        id: navigator
        anchors.fill: parent
        Component.onCompleted: {
            Navigation.navigator = navigator
            window.home = navigator.push(homePage)
        }
    }
    DialogHost { id: host; blurSource: navigator }

    Component { id: homePage; HomePage {} }
}
