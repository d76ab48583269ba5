import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The profiles page as a layout that lists it would show it: the page in a scaffold whose
// loading bar follows the controller's runs, over the window's page stack, dialogs and snack
// bar. Named routes open their page files with the route's properties.
Item {
    id: window
    width: 1200
    height: 900

    readonly property alias navigator: navigator
    property Item page: null

    function openPage(url: string, properties: var): var {
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        return Navigation.push(component, properties)
    }

    BaseNavigator {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        Component.onCompleted: {
            Navigation.navigator = navigator
            window.page = navigator.push(profilesPage)
        }
    }
    DialogHost { blurSource: navigator }
    SnackBarHost { anchors.fill: parent }

    Component {
        id: profilesPage
        CommonScaffold {
            id: scaffold
            objectName: "profilesScaffold"
            title: L10n.profiles
            externalLoadingCount: ControllerRuns.count
            ProfilesFragment { anchors.fill: parent; scaffold: scaffold }
        }
    }
}
