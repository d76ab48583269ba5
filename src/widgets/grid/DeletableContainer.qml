import QtQuick
import Orvane.L10n

// An item of the editable grid with its delete badge. The badge shrinks and fades the item out
// (300 ms, ease-in), then reports the deletion.
Item {
    id: container

    default property alias content: holder.data
    property bool showBadge: true
    property color badgeColor: "#6750a4"
    property color badgeIconColor: "#ffffff"
    property string iconFamily: "Material Icons"

    signal deleted

    function handleDel(): void {
        container.showBadge = false;
        shrink.restart();
    }

    Item {
        id: holder
        anchors.fill: parent
        property real progress: 0
        scale: 1.0 - 0.6 * holder.progress
        opacity: 1.0 - holder.progress
    }

    NumberAnimation {
        id: shrink
        target: holder
        property: "progress"
        from: 0
        to: 1
        duration: 300
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]
        onFinished: container.deleted()
    }

    // Sticks out 8 px above and to the right of the item.
    Rectangle {
        id: badge
        objectName: "deleteBadge"
        visible: container.showBadge
        x: container.width - width + 8
        y: -8
        width: 24
        height: 24
        radius: 12
        color: container.badgeColor

        Text {
            anchors.centerIn: parent
            font.family: container.iconFamily
            font.pixelSize: 20
            color: container.badgeIconColor
            text: "\ue5cd" // close
        }

        MouseArea {
            anchors.fill: parent
            Accessible.role: Accessible.Button
            Accessible.name: L10n.delete_
            Accessible.onPressAction: container.handleDel()
            onClicked: container.handleDel()
        }
    }
}
