import QtQuick
import Orvane.Screens.Settings

// A page named by its component name: the page once it is built into the program, until then
// a placeholder naming it.
Item {
    id: root
    required property string pageName
    readonly property string pageUrl: pages.pageUrl(root.pageName)
    readonly property bool available: root.pageUrl.length > 0
    ToolsModel { id: pages }
    Loader {
        anchors.fill: parent
        active: root.available
        source: root.pageUrl
    }
    PagePlaceholder {
        anchors.fill: parent
        visible: !root.available
        pageName: root.pageName
    }
}
