import QtQuick
import QtQuick.Window
import Orvane.Widgets
import Orvane.Shell

// The root window. It stays hidden until the controller shows it; its size comes from the
// settings. Around every page, from the outside in: the toast layer, the layout hook that
// records the width, the window header, the page. The first route is the sign-in page.
Window {
    id: root
    objectName: "applicationWindow"
    visible: false
    title: "Orvane"
    color: Theme.surface
    minimumWidth: 380
    minimumHeight: 500
    // Right-to-left languages mirror the whole window, pop-ups and dialogs in its overlay too.
    LayoutMirroring.enabled: Shell.rightToLeft
    LayoutMirroring.childrenInherit: true

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent

        WindowHeaderContainer {
            id: header
            anchors.fill: parent

            Item {
                id: layout
                objectName: "layoutHook"
                anchors.fill: parent
                onWidthChanged: Shell.updateViewWidth(layout.width)
                Component.onCompleted: Shell.updateViewWidth(layout.width)

                BaseNavigator {
                    id: navigator
                    objectName: "navigator"
                    anchors.fill: parent
                    onRouteRequested: (route, argument, replace) => root.openRoute(route, argument, replace)
                    Component.onCompleted: {
                        Navigation.navigator = navigator
                        root.openRoute(Shell.initialRoute, undefined, true)
                    }
                }
            }
        }

        MessageLayer {
            anchors.fill: parent
            z: 900
        }

        SnackBarHost {
            anchors.fill: parent
        }

        DialogHost {
            anchors.fill: parent
            blurSource: header
        }
    }

    Connections {
        target: Shell
        function onRouteRequested(route: string, argument: var, replace: bool) {
            Shell.routeOpened(root.openRoute(route, argument, replace))
        }
    }

    // Opens a named route; an unknown name opens nothing.
    function openRoute(route: string, argument: var, replace: bool): var {
        const url = Shell.routeUrl(route)
        if (url === "") {
            console.warn("unknown route", route)
            return null
        }
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn("cannot load the page of", route, component.errorString())
            return null
        }
        const properties = Shell.routeProperties(route, argument)
        // Pages that move on by themselves (sign-in leading home) say where through a navigate
        // signal; the navigator hands it back here however the page was opened.
        if (replace) {
            navigator.replaceAll(component, properties)
            return null
        }
        return navigator.pushPage(component, properties)
    }
}
