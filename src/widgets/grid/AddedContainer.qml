import QtQuick
import Orvane.L10n

// A tile of the add sheet: shown but inert, with an add badge at its top-right corner.
Item {
    id: container

    default property alias content: holder.data
    property color badgeColor: "#6750a4"
    property color badgeIconColor: "#ffffff"
    property string iconFamily: "Material Icons"

    signal added

    Item {
        id: holder
        anchors.fill: parent
        enabled: false
    }

    Rectangle {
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
            text: "\ue145" // add
        }

        MouseArea {
            anchors.fill: parent
            Accessible.role: Accessible.Button
            Accessible.name: L10n.add
            Accessible.onPressAction: container.added()
            onClicked: container.added()
        }
    }
}
