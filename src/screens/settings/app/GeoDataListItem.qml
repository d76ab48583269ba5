pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
        const pending = Dialogs.showCommonDialog(urlDialog, { title: geo.label, value: geo.url, defaultUrl: geo.defaultUrl })
        const apply = function() {
            if (!pending.dismissed)
                geo.updateUrl(String(pending.value))
        }
        if (pending.done)
            apply()
        else
            pending.finished.connect(apply)
    }

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 4; leftMargin: 16; rightMargin: 16 }
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                Layout.fillWidth: true
                text: geo.label
                textFormat: Text.PlainText
                font: Theme.bodyLarge
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: geo.url.length > 0
                spacing: 0
                Item { Layout.preferredHeight: 4 }
                FadeBox {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 24
                    contentKey: geo.fileDesc.length > 0 ? "fade_box_" + geo.label : "loading"
                    content: geo.fileDesc.length > 0 ? fileLine : fileSpinner
                }
                Text {
                    objectName: "geoUrl"
                    Layout.fillWidth: true
                    text: geo.url
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font: Theme.bodyMedium
                    color: Theme.toLight(Theme.onSurface)
                }
                Item { Layout.preferredHeight: 8 }
                Flow {
                    Layout.fillWidth: true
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
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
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
        id: fileLine
        Text {
            objectName: "geoFileLine"
            verticalAlignment: Text.AlignVCenter
            text: geo.fileDesc
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Component {
        id: fileSpinner
        Item {
            BusyIndicator {
                width: 24
                height: 24
                running: true
            }
        }
    }
    Component {
        id: urlDialog
        UpdateGeoUrlFormDialog {}
    }
}
