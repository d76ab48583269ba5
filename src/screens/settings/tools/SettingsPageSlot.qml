import QtQuick
import Orvane.Screens.Settings

// A page named by its component name: the page the tools page table gives for it, or a
// placeholder naming it.
Item {
    id: root
    required property string pageName
    readonly property string pageUrl: ToolPages.pageUrl(root.pageName)
    readonly property bool available: root.pageUrl.length > 0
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
