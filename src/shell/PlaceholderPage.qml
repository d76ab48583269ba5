import QtQuick
import Orvane.Widgets

// Stands in for a page this program does not contain yet; it names the page and its route.
CommonScaffold {
    id: root
    property string route: ""
    property string pageName: ""
    property var routeArguments: ({})
    objectName: "placeholderPage"
    title: root.pageName
    readonly property BaseNavigator navigator: Navigation.navigator as BaseNavigator
    canPop: root.navigator !== null && root.navigator.depth > 1
    onBack: if (root.navigator) root.navigator.popPage()

    Column {
        anchors.centerIn: parent
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.pageName
            font: Theme.titleLarge
            color: Theme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: root.pageName
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.route
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: root.route
        }
    }
}
