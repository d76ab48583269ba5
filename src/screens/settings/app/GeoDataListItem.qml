pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Settings

// One geo database: its file's size and age, its address with Edit and Sync, and a spinner
// while a fetch runs.
Item {
    id: root
    required property int itemIndex
    objectName: "geoRow" + root.itemIndex
    implicitHeight: row.implicitHeight + 8

    GeoDataItemModel {
        id: geo
        index: root.itemIndex
    }
    Component.onDestruction: geo.dispose()

    function editUrl(): void {
        const pending = PageDialogs.showCommonDialog(urlDialog, { title: geo.label, value: geo.url, defaultUrl: geo.defaultUrl })
        const apply = function() {
            if (!pending.dismissed)
                geo.updateUrl(String(pending.value))
        }
        if (pending.done)
            apply()
        else
            pending.finished.connect(apply)
    }

    Item {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 4; leftMargin: 16; rightMargin: 16 }
        implicitHeight: Math.max(block.height, 48)
        Column {
            id: block
            anchors { left: parent.left; right: indicator.left; rightMargin: 16 }
            spacing: 0
            Text {
                width: block.width
                text: geo.label
                textFormat: Text.PlainText
                font: Theme.bodyLarge
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Column {
                width: block.width
                visible: geo.url.length > 0
                spacing: 0
                Item { width: 1; height: 4 }
                // The file line: a small spinner until the size and age are known.
                Item {
                    width: block.width
                    height: 24
                    BusyIndicator {
                        width: 24
                        height: 24
                        running: geo.fileDesc.length === 0
                        opacity: geo.fileDesc.length === 0 ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                    }
                    Text {
                        objectName: "geoFileLine"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        opacity: geo.fileDesc.length > 0 ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                        text: geo.fileDesc
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Text {
                    objectName: "geoUrl"
                    width: block.width
                    text: geo.url
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font: Theme.bodyMedium
                    color: Theme.toLight(Theme.onSurface)
                }
                Item { width: 1; height: 8 }
                Flow {
                    width: block.width
                    spacing: 12
                    CommonChip {
                        objectName: "geoEdit"
                        label: L10n.edit
                        avatar: Component { MaterialIcon { code: 0xE21A; size: 18; color: Theme.primary } }
                        onTriggered: root.editUrl()
                    }
                    CommonChip {
                        objectName: "geoSync"
                        label: L10n.sync
                        avatar: Component { MaterialIcon { code: 0xE62F; size: 18; color: Theme.primary } }
                        onTriggered: geo.sync()
                    }
                }
            }
        }
        Item {
            id: indicator
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: 48
            height: 48
            BusyIndicator {
                objectName: "geoUpdating"
                anchors.fill: parent
                anchors.margins: 8
                running: geo.isUpdating
                visible: opacity > 0
                opacity: geo.isUpdating ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150 } }
            }
        }
    }

    Component {
        id: urlDialog
        UpdateGeoUrlFormDialog {}
    }
}
