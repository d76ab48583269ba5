import QtQuick
import Orvane.Widgets
import Orvane.Shell

// The toast layer over every page, at the lower left: half the window plus 16 wide. While the
// safe offset is zero (no navigation bar to keep clear of) it shows nothing; messages wait.
Item {
    id: root
    objectName: "messageLayer"
    readonly property real toastWidth: MessageManagerState.toastWidth(root.width)
    readonly property bool active: MessageManagerState.safeOffset.x !== 0 || MessageManagerState.safeOffset.y !== 0

    Item {
        id: box
        objectName: "toastBox"
        width: root.toastWidth
        height: root.height
        visible: root.active
        transform: Translate { x: MessageManagerState.safeOffset.x; y: MessageManagerState.safeOffset.y }

        Column {
            id: stack
            objectName: "toastStack"
            x: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            width: box.width - 8
            spacing: 12
            Repeater {
                model: root.active ? MessageManagerState : null
                delegate: Toast {}
            }
        }
    }

    component Toast: Item {
        id: toast
        required property string messageId
        required property string text
        required property bool leaving
        // The stack's width, and the layer's (one toast width) to slide in from.
        readonly property real maxWidth: toast.parent ? toast.parent.width : 0
        readonly property real slideDistance: toast.parent && toast.parent.parent ? toast.parent.parent.width : 0
        objectName: "toast"
        property real progress: 0
        width: Math.min(surface.implicitWidth, toast.maxWidth)
        height: surface.height
        Component.onCompleted: {
            enter.start()
            MessageManagerState.itemShown(toast.messageId)
        }
        onLeavingChanged: if (toast.leaving) { enter.stop(); exit.start() }

        NumberAnimation { id: enter; target: toast; property: "progress"; to: 1; duration: 450 }
        NumberAnimation { id: exit; target: toast; property: "progress"; to: 0; duration: 450 }

        Rectangle {
            id: surface
            objectName: "toastSurface"
            // Slides in from one toast width to the left (ease out), fades in over the first 20 %
            // of the run (ease in); the shadow grows with the run.
            x: -toast.slideDistance * (1 - KitEnvironment.cubic(0, 0, 0.58, 1, toast.progress))
            opacity: KitEnvironment.cubic(0.42, 0, 1, 1, Math.min(1, toast.progress / 0.2))
            implicitWidth: Math.min(label.implicitWidth + 32, toast.maxWidth)
            width: implicitWidth
            height: label.height + 32
            radius: 8
            color: Theme.surfaceContainer
            border.width: 0
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 12 * toast.progress / 4
                z: -1
                radius: 8
                color: Theme.shadow
                opacity: 0.12 * toast.progress
            }
            Text {
                id: label
                objectName: "toastText"
                x: 16
                y: 16
                width: surface.width - 32
                text: toast.text
                wrapMode: Text.Wrap
                maximumLineCount: 5
                elide: Text.ElideRight
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                Accessible.role: Accessible.AlertMessage
                Accessible.name: toast.text
            }
        }
    }
}
