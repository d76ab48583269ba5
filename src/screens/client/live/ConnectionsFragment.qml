pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The connections the core holds open, refreshed about once a second while the page exists,
// filtered by the scaffold's search text and keyword chips; one or all can be closed.
Item {
    id: root
    objectName: "connectionsFragment"

    // The home scaffold, when the home shell shows the page.
    property CommonScaffold scaffold: null
    readonly property alias model: connections

    ConnectionsModel {
        id: connections
        window: root.Window.window
        onActivated: host.install()
    }
    LiveHost {
        id: host
        page: root
        scaffold: root.scaffold
        actions: [closeAllAction]
        searchHandler: function(text) { connections.setQuery(text) }
        keywordsHandler: function(list) { connections.setKeywords(list) }
    }
    Component.onDestruction: connections.dispose()

    Component {
        id: closeAllAction
        IconButton {
            objectName: "closeAllConnections"
            iconCode: 0xefab
            label: L10n.closeAllConnections
            onClicked: connections.closeAll()
        }
    }

    NullStatus {
        anchors.fill: parent
        visible: connections.empty
        label: L10n.nullConnectionsDesc
    }
    ListView {
        id: list
        objectName: "connectionsList"
        anchors.fill: parent
        visible: !connections.empty
        clip: true
        model: connections.rows
        ScrollBar.vertical: CommonScrollBar {}
        NextClampingScrollPhysics { target: list }
        delegate: ConnectionItem {
            id: item
            required property string connectionId
            width: ListView.view.width
            height: item.implicitHeight
            onKeywordClicked: (keyword) => host.addKeyword(keyword)
            trailing: Component {
                IconButton {
                    objectName: "closeConnection"
                    iconCode: 0xe0e1
                    label: L10n.closeOneConnection
                    onClicked: connections.closeConnection(item.connectionId)
                }
            }
        }
    }
}
