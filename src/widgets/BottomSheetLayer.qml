import QtQuick
import Orvane.L10n
import Orvane.Widgets

// A modal bottom sheet with a drag handle: it rises from the bottom edge, takes the height of its
// body (at most the whole height when scroll-controlled, 9/16 of it otherwise), and closes on a
// tap on the barrier, Escape or a drag down by a third of its height. It holds the keys while it
// is open, as a side sheet does.
FocusScope {
    id: bsheet
    objectName: "bottomSheet"
    required property PendingResult pending
    required property bool scrollControlled
    property Item body: null
    property alias holder: bodyHolder
    readonly property Item surface: bsurface
    property real progress: 0
    property real dragOffset: 0
    property bool closing: false
    readonly property real maxHeight: bsheet.scrollControlled ? bsheet.height : bsheet.height * 9 / 16
    // How far the barrier has come in, and how far a layer above has taken the darkening over
    // (the window's LayerStack sets it).
    readonly property real barrierLevel: bsheet.progress
    property real coverLevel: 0
    anchors.fill: parent
    // What lies below is out of the screen reader's reach while it is open.
    ModalCover { active: !bsheet.closing }

    Keys.onEscapePressed: bsheet.finish(false, undefined)

    function open(): void { bopen.start() }
    function finish(chosen: bool, value: var): void {
        if (bsheet.closing)
            return
        bsheet.closing = true
        if (chosen) bsheet.pending.resolve(value); else bsheet.pending.dismiss()
        bclose.start()
    }

    Rectangle {
        objectName: "barrier"
        anchors.fill: parent
        color: "#52000000"
        opacity: bsheet.barrierLevel * (1 - bsheet.coverLevel)
        Accessible.role: Accessible.Button
        Accessible.name: KitText.dismiss
        MouseArea { anchors.fill: parent; onClicked: bsheet.finish(false, undefined) }
    }
    Rectangle {
        id: bsurface
        objectName: "bottomSheetSurface"
        width: Math.min(bsheet.width, 640)
        anchors.horizontalCenter: parent.horizontalCenter
        height: Math.min(bsheet.maxHeight, (bsheet.body ? bsheet.body.implicitHeight : 0) + 48) + 28
        y: bsheet.height - (bsurface.height - 28) * bsheet.progress + bsheet.dragOffset
        radius: 28
        color: Theme.surfaceContainerLow
        MouseArea { anchors.fill: parent }
        MouseArea {
            id: dragArea
            objectName: "dragArea"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 48
            property real startY: 0
            onPressed: (mouse) => { dragArea.startY = mouse.y }
            onPositionChanged: (mouse) => { bsheet.dragOffset = Math.max(0, bsheet.dragOffset + mouse.y - dragArea.startY) }
            onReleased: {
                if (bsheet.dragOffset > (bsurface.height - 28) / 3)
                    bsheet.finish(false, undefined)
                else
                    bsheet.dragOffset = 0
            }
        }
        Rectangle {
            objectName: "dragHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 22
            width: 32
            height: 4
            radius: 2
            color: Theme.onSurfaceVariant
            opacity: 0.4
            Accessible.role: Accessible.Grip
            // Dragged down far enough it dismisses the sheet.
            Accessible.name: L10n.cancel
        }
        Item {
            id: bodyHolder
            y: 48
            width: parent.width
            height: bsurface.height - 48 - 28
            clip: true
            onChildrenChanged: {
                for (let i = 0; i < bodyHolder.children.length; ++i)
                    bodyHolder.children[i].anchors.fill = bodyHolder
            }
        }
    }
    NumberAnimation { id: bopen; target: bsheet; property: "progress"; to: 1; duration: 250; easing.type: Easing.OutCubic }
    SequentialAnimation {
        id: bclose
        NumberAnimation { target: bsheet; property: "progress"; to: 0; duration: 200 }
        ScriptAction { script: bsheet.destroy() }
    }
}
