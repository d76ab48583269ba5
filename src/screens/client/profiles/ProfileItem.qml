pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// One profile card: its name, the subscription's figures and the age of its last download, a
// spinner while it downloads and otherwise the menu of its actions. A tap selects it.
CommonCard {
    id: root
    objectName: "profileCard"
    required property string profileId
    required property string title
    required property bool isUrl
    required property bool isUpdating
    required property bool hasInfo
    required property real upload
    required property real download
    required property real total
    required property real expire
    required property string age
    required property bool isCurrent

    signal select(string id)
    signal edit(string id)
    signal sync(string id)
    signal exportFile(string id)
    signal remove(string id)

    cardType: CommonCard.Filled
    selected: root.isCurrent
    accessibleName: root.title
    onClicked: root.select(root.profileId)

    RowLayout {
        width: root.width
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 0
            Text {
                objectName: "profileTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: Theme.titleMedium
                color: Theme.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { Layout.preferredHeight: 8 }
            SubscriptionInfoView {
                objectName: "profileInfo"
                Layout.fillWidth: true
                visible: root.hasInfo && shown
                upload: root.upload
                download: root.download
                total: root.total
                expire: root.expire
            }
            Text {
                objectName: "profileAge"
                Layout.fillWidth: true
                text: root.age
                textFormat: Text.PlainText
                font: Theme.labelMedium
                color: Theme.toLight(Theme.onSurface)
                elide: Text.ElideRight
            }
        }
        FadeBox {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.rightMargin: 16
            Layout.alignment: Qt.AlignVCenter
            contentKey: root.isUpdating ? "updating" : "menu"
            content: root.isUpdating ? spinner : menuButton
        }
    }

    Component {
        id: spinner
        Item {
            objectName: "profileSpinner"
            Accessible.role: Accessible.ProgressBar
            Accessible.name: L10n.loading
            BusyIndicator { anchors.fill: parent; anchors.margins: 8; running: true; padding: 0 }
        }
    }
    Component {
        id: menuButton
        CommonPopupBox {
            id: box
            popup: root.isUrl ? urlMenu : fileMenu
            IconButton {
                objectName: "profileMenuButton"
                iconCode: 0xe404
                label: L10n.more
                onClicked: box.pop()
            }
        }
    }
    Component {
        id: urlMenu
        CommonPopupMenu {
            items: [
                ActionItemData { label: L10n.edit; icon: 0xf00d; onPressed: root.edit(root.profileId) },
                ActionItemData { label: L10n.sync; icon: 0xed25; onPressed: root.sync(root.profileId) },
                ActionItemData { label: L10n.exportFile; icon: 0xf058; onPressed: root.exportFile(root.profileId) },
                ActionItemData {
                    label: L10n.delete_; icon: 0xefaa; iconSize: 20; type: ActionItemData.Danger
                    onPressed: root.remove(root.profileId)
                }
            ]
        }
    }
    Component {
        id: fileMenu
        CommonPopupMenu {
            items: [
                ActionItemData { label: L10n.edit; icon: 0xf00d; onPressed: root.edit(root.profileId) },
                ActionItemData { label: L10n.exportFile; icon: 0xf058; onPressed: root.exportFile(root.profileId) },
                ActionItemData {
                    label: L10n.delete_; icon: 0xefaa; iconSize: 20; type: ActionItemData.Danger
                    onPressed: root.remove(root.profileId)
                }
            ]
        }
    }
}
