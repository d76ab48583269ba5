import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// The gift-card box, drawn only when the remote configuration offers gift cards: the code
// field and Redeem, which spins while the panel answers.
Rectangle {
    id: root
    objectName: "giftCardManager"
    required property ProfileViewModel page
    property bool offered: false

    visible: root.offered
    implicitHeight: root.offered ? tile.implicitHeight : 0
    radius: 12
    color: Qt.rgba(Theme.surfaceVariant.r, Theme.surfaceVariant.g, Theme.surfaceVariant.b, 0.5)

    GiftCardManagerModel {
        id: box
        page: root.page
    }
    Component.onDestruction: box.dispose()

    ExpansionTile {
        id: tile
        width: root.width
        radius: root.radius
        leadingIcon: 0xEF2D
        title: L10n.redeemGiftCard
        expanded: box.isExpanded
        onToggled: (open) => box.isExpanded = open

        Item {
            width: tile.width
            height: frame.height + 16

            Rectangle {
                id: frame
                x: 16
                width: parent.width - 32
                height: fieldRow.implicitHeight + 16
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.2)
                RowLayout {
                    id: fieldRow
                    x: 16
                    y: 8
                    width: frame.width - 32
                    spacing: 8
                    TextInput {
                        id: field
                        objectName: "giftCardField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 40
                        verticalAlignment: TextInput.AlignVCenter
                        clip: true
                        text: box.code
                        onTextEdited: box.code = field.text
                        font: Theme.bodyLarge
                        color: Theme.onSurface
                        selectByMouse: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: L10n.pleaseInputGiftCardCode
                        Text {
                            anchors.fill: parent
                            verticalAlignment: Text.AlignVCenter
                            visible: field.text.length === 0
                            text: L10n.pleaseInputGiftCardCode
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.bodyLarge
                            color: Theme.onSurfaceVariant
                        }
                    }
                    FilledButton {
                        objectName: "redeemButton"
                        text: L10n.redeem
                        busy: box.isRedeeming
                        onClicked: box.redeemGiftCard()
                        background: Rectangle {
                            radius: 8
                            color: Theme.primary
                        }
                    }
                }
            }
        }
    }
}
