import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// Every kit component on one page, for screenshots and review.
Rectangle {
    id: root
    width: 800
    height: 900
    color: Theme.surface

    Component.onCompleted: {
        KitEnvironment.viewWidth = root.width
        Navigation.navigator = navigator
        scaffold.setSearchHandler(function(text) {})
        Messenger.showMessage("Payment successful, service opened", Messenger.Success, 4000)
    }
    onWidthChanged: KitEnvironment.viewWidth = root.width

    BaseNavigator {
        id: navigator
        anchors.fill: parent
        initialItem: CommonScaffold {
            id: scaffold
            title: "Kit gallery"
            floatingActionButton: fab
            keywords: ["DIRECT", "中文关键词"]
            actions: [moreAction]

            Flickable {
                anchors.fill: parent
                contentHeight: column.implicitHeight + 16
                ScrollBar.vertical: CommonScrollBar {}
                ColumnLayout {
                    id: column
                    // Clear of the scrollbar.
                    width: parent.width - 12
                    spacing: 0
                    ListHeader { title: "Messages and dialogs"; Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 8
                        TextButton { text: "Plain snack bar"; onClicked: Messenger.showMessage("Order number copied to clipboard", Messenger.Plain, 1000) }
                        TextButton { text: "Error"; onClicked: Messenger.showMessage("Getting plan info failed: timeout", Messenger.Error, 4000) }
                        TextButton { text: "Success"; onClicked: Messenger.showMessage("Payment successful, service opened", Messenger.Success, 4000) }
                        TextButton { text: "Red"; onClicked: Messenger.showMessage("Reply failed：network error", Messenger.Red, 4000) }
                        TextButton {
                            text: "Progress dialog"
                            onClicked: {
                                const handle = Dialogs.showProgress("Enabling Campus Network Mode...")
                                progressTimer.handle = handle
                                progressTimer.restart()
                            }
                        }
                        TextButton { text: "Timed message"; onClicked: Dialogs.showTimedMessage("Campus Network Mode enabled and active", 0xE159) }
                        // Changes the message once, then closes the dialog through its handle.
                        Timer {
                            id: progressTimer
                            property PendingResult handle: null
                            property bool updated: false
                            interval: 1500
                            onTriggered: {
                                if (!progressTimer.updated) {
                                    progressTimer.updated = true
                                    Dialogs.updateProgress(progressTimer.handle, "Campus Network Mode enabled, restarting service...")
                                    progressTimer.restart()
                                } else {
                                    progressTimer.updated = false
                                    progressTimer.handle.close(undefined)
                                }
                            }
                        }
                    }
                    ListHeader { title: "Form controls"; Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 16
                        OutlinedTextField {
                            width: 280
                            label: "Email"
                            leadingIcon: 0xF018
                            helperText: "We send the code to this address"
                        }
                        OutlinedTextField {
                            width: 280
                            label: "Password"
                            leadingIcon: 0xE3B1
                            obscurable: true
                            text: "hunter22"
                            errorText: "At least eight characters"
                        }
                        OutlinedTextField {
                            width: 280
                            label: "Message"
                            minLines: 3
                            maxLines: 5
                            text: "Multi-line field\nthree lines at least\nfive at most"
                        }
                        DropDownField {
                            width: 280
                            label: "Priority"
                            model: ["Low", "Medium", "High"]
                        }
                        ExpansionTile {
                            width: 280
                            leadingIcon: 0xE33C
                            title: "Invitation codes"
                            subtitle: "Tap to open"
                            expanded: true
                            Text {
                                width: 280
                                padding: 16
                                text: "ABCD1234 · EFGH5678"
                                textFormat: Text.PlainText
                                font: Theme.bodyMedium
                                color: Theme.onSurfaceVariant
                            }
                        }
                        PullToRefresh {
                            id: galleryPull
                            width: 280
                            height: 160
                            refreshing: true
                            ListView {
                                clip: true
                                model: ["Ticket #12 · open", "Ticket #11 · closed", "Ticket #10 · closed"]
                                delegate: ListItem {
                                    required property string modelData
                                    width: 280
                                    title: modelData
                                }
                            }
                        }
                        ReorderableList {
                            width: 280
                            height: 200
                            interactive: false
                            items: ["Panel subscription", "Local profile", "Backup profile"]
                        }
                    }
                    ListHeader { title: "Pictures, QR codes and rich text"; Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 16
                        NetworkPicture { width: 56; height: 56; source: "file:///not-allowed.png"; fallbackIcon: 0xE491; accessibleName: "Avatar" }
                        QrCodeView { width: 160; height: 160; text: "https://pay.example.test/qr?trade_no=20261215" }
                        QrCodeView { width: 160; height: 160; text: "" }
                        RichTextView {
                            width: 280
                            markup: "<h3>Notice</h3><p>Maintenance on <b>Sunday</b>. Read <a href=\"https://example.test/terms\">the terms</a>.</p>"
                        }
                        RichTextView {
                            width: 280
                            markup: "**Markdown** plan\n\n- 100 GB traffic\n- [Support](https://example.test/support)"
                        }
                    }
                    ListHeader { title: "Settings"; Layout.fillWidth: true }
                    ListItem {
                        Layout.fillWidth: true
                        title: "Allow LAN"
                        subtitle: "Switch row"
                        leading: Component { MaterialIcon { code: 0xe366 } }
                        delegate: SwitchDelegate { value: true }
                    }
                    ListItem {
                        Layout.fillWidth: true
                        title: "Port"
                        subtitle: "7890"
                        delegate: InputDelegate { title: "Port"; value: "7890"; suffixText: L10n.seconds }
                    }
                    ListItem {
                        Layout.fillWidth: true
                        title: "Mode"
                        delegate: OptionsDelegate { title: "Mode"; options: ["rule", "global", "direct"]; value: "rule" }
                        trailing: Component { MaterialIcon { code: 0xe15f } }
                    }
                    ListItem {
                        Layout.fillWidth: true
                        title: "Radio row"
                        delegate: RadioDelegate { value: 1; groupValue: 1 }
                    }
                    ListItem {
                        Layout.fillWidth: true
                        title: "中文标题 · 日本語 · 한국어"
                        subtitle: "Emoji 🚀🇯🇵 text"
                    }
                    ListHeader { title: "Cards"; Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 12
                        CommonCard {
                            width: 220
                            height: 110
                            infoLabel: "Proxy card with a long header label"
                            infoIcon: 0xe1e5
                            Text { x: 16; y: 8; text: "Filled card"; font: Theme.bodyMedium; color: Theme.onSurface }
                        }
                        CommonCard {
                            width: 220
                            height: 110
                            selected: true
                            selectionOverlay: Component { Item { SelectIcon { anchors.centerIn: parent } } }
                            accessibleName: "Selected card"
                            Text { x: 16; y: 16; text: "Selected"; font: Theme.bodyMedium; color: Theme.onSurface }
                        }
                        SettingTextCard { label: "Setting text card"; selected: false }
                        CommonChip { label: "Action chip"; chipType: CommonChip.Action }
                        CommonChip { label: "Delete chip"; chipType: CommonChip.Delete }
                    }
                    ListHeader { title: "Icons"; Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 8
                        Repeater {
                            model: [0xe042, 0xe047, 0xe092, 0xe156, 0xe16a, 0xe1b1, 0xe1cb, 0xe404, 0xe57f, 0xe4f6, 0xefaa, 0xf04ce, 0xe567]
                            delegate: MaterialIcon {
                                required property int modelData
                                code: modelData
                                color: Theme.primary
                            }
                        }
                    }
                    ListHeader { title: "Colours"; Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 4
                        Repeater {
                            model: [Theme.primary, Theme.primaryContainer, Theme.secondary, Theme.secondaryContainer,
                                    Theme.tertiary, Theme.tertiaryContainer, Theme.error, Theme.surfaceContainer,
                                    Theme.surfaceContainerHighest, Theme.inversePrimary, Theme.inverseSurface, Theme.outline]
                            delegate: Rectangle {
                                required property color modelData
                                width: 40
                                height: 40
                                radius: 8
                                color: modelData
                            }
                        }
                    }
                    ListHeader { title: "Pop-up menu, usage and emoji"; Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 16
                        CommonPopupBox {
                            id: popupBox
                            popup: Component {
                                CommonPopupMenu {
                                    items: [
                                        ActionItemData { label: "Edit"; icon: 0xe21a },
                                        ActionItemData { label: "Update"; icon: 0xe514 },
                                        ActionItemData { label: "Delete"; icon: 0xefaa; type: ActionItemData.Danger }
                                    ]
                                }
                            }
                            IconButton { iconCode: 0xe404; label: "More"; onClicked: popupBox.pop() }
                        }
                        SubscriptionInfoView {
                            width: 260
                            upload: 1610612736
                            download: 3221225472
                            total: 107374182400
                            expire: 1893456000
                        }
                        SubscriptionInfoView { width: 260; upload: 1024; total: 1073741824 }
                        EmojiText {
                            width: 260
                            text: "🇯🇵 Tokyo 01 · 🇺🇸 US 02 · 香港 🚀"
                            font: Theme.bodyMedium
                        }
                    }
                    ListPage {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 220
                        title: "Name servers"
                        items: ["223.5.5.5", "https://doh.pub/dns-query"]
                    }
                    NullStatus { label: L10n.noData; Layout.fillWidth: true; Layout.preferredHeight: 60 }
                }
            }
        }
    }
    Component {
        id: fab
        RoundButton {
            width: 56
            height: 56
            radius: 16
            Accessible.name: "Add"
            background: Rectangle { radius: 16; color: Theme.primaryContainer }
            contentItem: Item { MaterialIcon { anchors.centerIn: parent; code: 0xe047; color: Theme.onPrimaryContainer } }
        }
    }
    Component {
        id: moreAction
        IconButton { iconCode: 0xe404; label: "More" }
    }
    SnackBarHost {}
    DialogHost { blurSource: navigator }
}
