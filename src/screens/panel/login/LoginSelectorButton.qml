import QtQuick
import QtQuick.Controls

// The look shared by the language and theme buttons of the sign-in page: a translucent white
// box with rounded corners and a soft shadow around its content.
AbstractButton {
    id: root
    property string tip
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width + 20
    implicitHeight: 40
    hoverEnabled: true
    ToolTip.visible: root.hovered && root.tip.length > 0
    ToolTip.text: root.tip
    ToolTip.delay: 500
    Accessible.name: root.tip

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 2
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(1, 1, 1, root.pressed ? 0.3 : 0.2)
        }
    }
    contentItem: Item {
        Item {
            id: holder
            anchors.centerIn: parent
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
