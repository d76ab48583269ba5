pragma ComponentBehavior: Bound
import QtQuick
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The recent requests the core reported, newest at the top, with the rows and filter of the
// connections page; the view follows the stream at most about three times a second.
Item {
    id: root
    objectName: "requestsFragment"

    property CommonScaffold scaffold: null
    readonly property alias model: requests

    RequestsModel {
        id: requests
        window: root.Window.window
        contentWidth: root.width - 40
        onActivated: host.install()
    }
    LiveHost {
        id: host
        page: root
        scaffold: root.scaffold
        searchHandler: function(text) { requests.setQuery(text) }
        keywordsHandler: function(list) { requests.setKeywords(list) }
    }
    Component.onDestruction: requests.dispose()

    NullStatus {
        anchors.fill: parent
        visible: requests.empty
        label: L10n.nullRequestsDesc
    }
    LiveList {
        objectName: "requestsList"
        visible: !requests.empty
        model: requests.rows
        remembered: LiveScreen.requestsOffset
        onOffsetSeen: (offset) => LiveScreen.requestsOffset = offset
        delegate: ConnectionItem {
            id: item
            required property string connectionId
            required property real extent
            width: ListView.view.width
            height: item.extent
            onKeywordClicked: (keyword) => host.addKeyword(keyword)
        }
    }
}
