import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// One member of a group: its name, its type or description and its delay; pressing it makes it
// the group's node, pressing the delay measures it again.
CommonCard {
    id: root
    objectName: "proxyCard"
    required property string groupName
    required property int groupType
    required property int cardLayout // 0 expand, 1 shrink, 2 min
    required property string testUrl
    required property string proxyName
    required property string proxyType
    required property var delay
    required property string desc

    cardType: CommonCard.Filled
    enterAnimation: true
    accessibleName: root.proxyName
    onClicked: ProxyScreen.pick(root.groupName, root.proxyName, root.groupType)

    readonly property real bodyMedium: Measure.bodyMediumHeight
    readonly property real bodySmall: Measure.bodySmallHeight
    readonly property real labelSmall: Measure.labelSmallHeight

    ColumnLayout {
        x: 12
        width: root.width - 24
        spacing: 0
        Item { implicitHeight: 8 }
        EmojiText {
            Layout.fillWidth: true
            Layout.preferredHeight: root.cardLayout === 2 ? root.bodyMedium : 2 * root.bodyMedium
            text: root.proxyName
            font: Theme.bodyMedium
            maximumLines: root.cardLayout === 2 ? 1 : 2
        }
        Item { implicitHeight: 8 }
        EmojiText {
            visible: root.cardLayout === 0
            Layout.fillWidth: true
            Layout.preferredHeight: root.bodySmall
            text: root.desc
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            maximumLines: 1
            wrapMode: Text.NoWrap
        }
        Item { visible: root.cardLayout === 0; implicitHeight: 6 }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: root.cardLayout === 0 ? root.labelSmall : root.bodySmall
            TooltipText {
                visible: root.cardLayout !== 0
                Layout.fillWidth: true
                text: root.proxyType
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
            }
            Item { visible: root.cardLayout === 0; Layout.fillWidth: true }
            Item {
                objectName: "delayCell"
                readonly property int form: ProxyScreen.delayCell(root.delay)
                implicitWidth: form >= 2 ? delayLabel.implicitWidth : root.labelSmall
                implicitHeight: root.labelSmall
                IconButton {
                    visible: parent.form === 0
                    anchors.fill: parent
                    padding: 0
                    iconCode: 0xE0EE
                    iconSize: root.labelSmall
                    label: L10n.latencyTest
                    onClicked: ProxyScreen.testProxy(root.proxyName, root.testUrl)
                }
                ProgressRing {
                    visible: parent.form === 1
                    anchors.fill: parent
                    anchors.margins: 1
                    lineWidth: 1.5
                    running: visible
                }
                Text {
                    id: delayLabel
                    objectName: "delayCellText"
                    visible: parent.form >= 2
                    anchors.verticalCenter: parent.verticalCenter
                    text: ProxyScreen.cardDelayText(root.delay)
                    color: ProxyScreen.cardDelayColor(root.delay)
                    font: Theme.labelSmall
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: ProxyScreen.testProxy(root.proxyName, root.testUrl)
                    // Takes the press, so the card under it does not pick the node as well.
                    MouseArea {
                        objectName: "delayCellTap"
                        anchors.fill: parent
                        onClicked: ProxyScreen.testProxy(root.proxyName, root.testUrl)
                    }
                }
            }
        }
    }
}
