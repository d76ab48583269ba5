import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// One billing period of the plan detail page. The reset package is framed in the secondary
// colour; while the subscription is checked it cannot be chosen, and when it may not be bought
// its cell stays empty.
AbstractButton {
    id: root
    required property var option
    property bool selected: false
    readonly property bool isReset: root.option.isReset
    readonly property bool checking: root.option.isLoading
    readonly property bool hidden: !root.option.shouldShow && !root.checking
    signal chosen()

    objectName: root.isReset ? "resetOption" : "priceOption"
    enabled: !root.checking && !root.hidden
    opacity: root.hidden ? 0 : 1
    Accessible.role: Accessible.RadioButton
    Accessible.checked: root.selected
    // The price the card shows: after a coupon, the discounted one.
    readonly property string shownPrice: root.option.hasDiscount ? root.option.discountedText : root.option.priceText
    Accessible.name: root.option.period + " " + root.shownPrice
    onClicked: root.chosen()

    function tint(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    background: Rectangle {
        radius: 12
        color: root.selected ? Theme.primaryContainer : Theme.surfaceContainerLow
        border.width: root.isReset ? 2 : 1
        border.color: root.isReset ? Theme.secondary : root.tint(Theme.outline, 0.2)
    }
    contentItem: Item {
        ColumnLayout {
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "optionPeriod"
                    Layout.fillWidth: true
                    text: root.option.period
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.titleSmall.pixelSize
                    font.weight: Font.Bold
                    color: root.isReset ? Theme.secondary : (root.selected ? Theme.onPrimaryContainer : Theme.onSurface)
                }
                MaterialIcon { visible: root.selected; code: 0xE159; size: 16; color: Theme.primary }
                LoginSpinner { visible: root.checking; width: 16; height: 16; color: Theme.secondary }
                MaterialIcon { visible: root.isReset && !root.checking; code: 0xE514; size: 16; color: Theme.secondary }
            }
            Text {
                visible: root.isReset
                Layout.topMargin: 2
                text: root.checking ? "检查资格中..." : "重置流量"
                font.pixelSize: 10
                color: Theme.secondary
            }
            Text {
                visible: root.checking
                Layout.topMargin: 8
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "验证中..."
                font: Theme.bodySmall
                color: root.tint(Theme.onSurface, 0.6)
            }
            RowLayout {
                visible: !root.checking
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "optionPrice"
                    text: root.shownPrice
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.bodyMedium.pixelSize
                    font.weight: Font.Bold
                    color: Theme.primary
                }
                Text {
                    objectName: "optionPerPeriod"
                    visible: !root.option.hasDiscount
                    Layout.fillWidth: true
                    text: root.option.perPeriodText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: root.selected ? root.tint(Theme.onPrimaryContainer, 0.8) : root.tint(Theme.onSurface, 0.6)
                }
            }
            // With a coupon: the full price struck through, then the per-period text.
            RowLayout {
                visible: !root.checking && root.option.hasDiscount
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "optionStruck"
                    text: root.option.priceText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmall.pixelSize
                    font.strikeout: true
                    color: Theme.error
                }
                Text {
                    Layout.fillWidth: true
                    text: root.option.perPeriodText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: root.selected ? root.tint(Theme.onPrimaryContainer, 0.8) : root.tint(Theme.onSurface, 0.6)
                }
            }
        }
    }
}
