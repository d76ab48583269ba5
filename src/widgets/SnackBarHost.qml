import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// The window's snack bar: floating at the bottom, 10 from the edges, at most 560 wide. It stands
// in the window's overlay above pages and sheets and below dialogs, outside the page stack, so a
// message outlives the route that showed it. Messages come from the Messenger one at a time.
Item {
    id: root
    // The bar on screen, for tests.
    readonly property Item bar: bar
    anchors.fill: parent

    Item {
        id: stage
        objectName: "snackBarStage"
        parent: root.Overlay.overlay ? root.Overlay.overlay as Item : root
        anchors.fill: parent
        z: 800

        Rectangle {
            id: bar
            objectName: "snackBar"
            readonly property int tone: Messenger.tone
            property real progress: 0
            visible: Messenger.showing && bar.progress > 0
            width: Math.min(stage.width - 20, 560)
            height: label.implicitHeight + 28
            x: (stage.width - bar.width) / 2
            y: stage.height - 10 - bar.height + (1 - bar.progress) * 24
            opacity: bar.progress
            radius: 10
            color: bar.tone === Messenger.Error ? Theme.error
                 : bar.tone === Messenger.Plain ? Theme.inverseSurface : Messenger.toneColor(bar.tone)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: Messenger.text

            // Taps on the bar do not reach the page below.
            MouseArea { anchors.fill: parent }
            Text {
                id: label
                objectName: "snackBarText"
                x: 16
                width: bar.width - 32
                anchors.verticalCenter: parent.verticalCenter
                text: Messenger.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font: Theme.bodyMedium
                color: bar.tone === Messenger.Error ? Theme.onError
                     : bar.tone === Messenger.Plain ? Theme.onInverseSurface : "#FFFFFFFF"
            }

            NumberAnimation {
                id: enter
                target: bar; property: "progress"; to: 1
                duration: Theme.animated ? 250 : 0
                easing.type: Easing.OutCubic
                onFinished: Messenger.barShown()
            }
            NumberAnimation {
                id: leave
                target: bar; property: "progress"; to: 0
                duration: Theme.animated ? 150 : 0
                onFinished: Messenger.barHidden()
            }
            function _sync(): void {
                if (Messenger.showing && !Messenger.leaving) {
                    leave.stop()
                    bar.progress = 0
                    enter.restart()
                }
            }
            Connections {
                target: Messenger
                function onCurrentChanged() { bar._sync() }
                function onLeavingChanged() {
                    if (Messenger.leaving) {
                        enter.stop()
                        leave.restart()
                    }
                }
            }
            Component.onCompleted: bar._sync()
        }
    }
}
