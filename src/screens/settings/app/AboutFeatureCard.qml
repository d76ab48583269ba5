import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Orvane.Widgets

// One action card of the About page, tinted with its colour: stronger in a dark theme.
AbstractButton {
    id: root
    required property real cellWidth
    required property int iconCode
    required property color tint
    required property string title
    signal triggered()
    readonly property bool dark: Theme.dark

    function alpha(c: color, a: real): color { return Qt.rgba(c.r, c.g, c.b, a) }

    Layout.preferredWidth: root.cellWidth
    // 0.85 as wide as tall, and never shorter than what it holds (narrow side sheets).
    Layout.preferredHeight: Math.max(root.cellWidth / 0.85, root.implicitContentHeight)
    Layout.fillWidth: true
    opacity: root.enabled ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    onClicked: root.triggered()
    padding: 0

    background: Rectangle {
        objectName: "featureCardBox"
        radius: 20
        color: root.alpha(root.tint, root.dark ? 0.15 : 0.10)
        border.width: 1.5
        border.color: root.alpha(root.tint, root.dark ? 0.30 : 0.20)
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: Theme.onSurface
            opacity: root.pressed ? 0.10 : (root.hovered ? 0.05 : 0)
        }
    }
    contentItem: ColumnLayout {
            spacing: 12
            Item { Layout.fillHeight: true }
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 28 + 28
                implicitHeight: 28 + 28
                RectangularGlow {
                    anchors.fill: parent
                    anchors.topMargin: 3
                    anchors.bottomMargin: -3
                    glowRadius: 4
                    spread: 0
                    cornerRadius: 28 + glowRadius
                    color: root.alpha(root.tint, root.dark ? 0.20 : 0.30)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: root.alpha(root.tint, root.dark ? 0.30 : 0.20)
                    MaterialIcon { anchors.centerIn: parent; code: root.iconCode; size: 28; color: root.tint }
                }
            }
            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.family: Theme.bodyMedium.family
                font.pixelSize: 14
                font.weight: 500
                color: Theme.onSurface
            }
            Item { Layout.fillHeight: true }
    }
}
