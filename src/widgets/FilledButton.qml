import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets

// A filled Material 3 button with an optional leading icon; while `busy` it shows a small
// spinner in place of its content and takes no presses.
AbstractButton {
    id: root
    property int iconCode: 0
    property bool busy: false
    property color fill: Theme.primary
    property color ink: Theme.onPrimary

    implicitHeight: 40
    implicitWidth: Math.max(64, root.implicitContentWidth + 48)
    enabled: !root.busy
    Accessible.role: Accessible.Button
    Accessible.name: root.text

    background: Rectangle {
        radius: height / 2
        color: root.enabled || root.busy ? root.fill : Theme.toSoft(Theme.onSurface)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.ink
            opacity: root.pressed ? 0.12 : (root.hovered || root.visualFocus ? 0.08 : 0)
        }
    }
    // The label sits in the middle of the button, however wide its layout makes it. (The
    // content item is deferred, so its label carries no id and is reached as its first child.)
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 8
            // Hidden by opacity, so the button keeps its width while busy.
            opacity: root.busy ? 0 : 1
            MaterialIcon {
                visible: root.iconCode !== 0
                code: root.iconCode
                size: 18
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                textFormat: Text.PlainText
                font: Theme.labelLarge
                color: root.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    BusyIndicator {
        objectName: "buttonSpinner"
        anchors.centerIn: parent
        visible: root.busy
        running: root.busy
        width: 20
        height: 20
        Accessible.name: L10n.loading
    }
}
