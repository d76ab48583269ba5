import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.Widgets

// The selectable card: filled (surface container, secondary container when selected) or
// outlined, 12 px corners, a 1 px border that follows hover, focus and press, an optional
// header and an optional selection overlay.
AbstractButton {
    id: root
    enum CardType { Outlined, Filled }
    property int cardType: CommonCard.Filled
    property bool selected: false
    property Component selectionOverlay: null
    property string infoLabel
    property int infoIcon: 0
    property bool infoIconMirrored: false
    property bool enterAnimation: false
    default property alias content: holder.data
    property string accessibleName: root.infoLabel

    readonly property bool interacting: root.hovered || root.visualFocus || root.pressed
    readonly property color borderColor: root.interacting
        ? (root.selected ? Theme.toLight(Theme.primary) : Theme.toLighter(Theme.primary))
        : (root.selected ? Theme.primary : Theme.toSoft(Theme.onSurface))
    readonly property color backgroundColor: root.selected ? Theme.secondaryContainer
        : (root.cardType === CommonCard.Filled ? Theme.surfaceContainer
           : (root.interacting ? Theme.toSoft(Theme.primary) : Theme.surface))

    // The one-time entrance: over 300 ms the card fades in over the first 30 % and grows from
    // 70 % to its size along the deceleration curve.
    property real enterProgress: 1
    readonly property real _enterEased: KitEnvironment.cubic(0.42, 0.0, 0.58, 1.0, root.enterProgress)
    opacity: root.enterAnimation ? Math.min(root._enterEased / 0.3, 1) : 1
    scale: root.enterAnimation ? 0.7 + 0.3 * KitEnvironment.cubic(0.0, 0.0, 0.2, 1.0, root._enterEased) : 1
    NumberAnimation { id: entrance; target: root; property: "enterProgress"; from: 0; to: 1; duration: 300 }
    Component.onCompleted: if (root.enterAnimation) entrance.start()

    padding: 0
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: root.accessibleName

    background: Rectangle {
        radius: 12
        color: root.backgroundColor
        border.width: 1
        border.color: root.borderColor
    }
    contentItem: Item {}
    // Laid out over the whole card (padding 0), so the content and overlay need no content item.
    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0
        InfoHeader {
            Layout.fillWidth: true
            visible: root.infoLabel.length > 0
            label: root.infoLabel
            iconCode: root.infoIcon
            iconMirrored: root.infoIconMirrored
            bottomPadding: 0
        }
        Item {
            id: holder
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitWidth: holder.childrenRect.width
            implicitHeight: holder.childrenRect.height
        }
    }
    KitLoader {
        anchors.fill: parent
        active: root.selected && root.selectionOverlay !== null
        sourceComponent: root.selectionOverlay
    }
}
