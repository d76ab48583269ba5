import QtQuick
import Orvane.Widgets

// A modal side sheet: the surface slides in from the right edge over 300 ms (out over 200 ms)
// along the decelerating curve, at most `maxWidth` wide, over a barrier of `barrierColor` that
// closes it on a tap; with `blur`, what lies below is blurred with sigma 5. It holds the keys
// while it is open: Escape closes it as the barrier does, and a control of it that disables itself
// hands the keys back to the sheet, not to the window.
FocusScope {
    id: sheet
    objectName: "sideSheet"
    required property PendingResult pending
    required property real maxWidth
    required property color barrierColor
    required property bool blur
    property Item blurSource: null
    property Item body: null
    property alias surface: surfaceRect
    property real progress: 0
    property bool closing: false
    // Asked before a barrier tap or Escape closes the sheet: true keeps it open.
    property var leaveGuard: null
    readonly property real shown: KitEnvironment.cubic(0.0, 0.0, 0.0, 1.0, sheet.progress)
    // How far this sheet's barrier has come in, and how far a layer above it has taken the
    // darkening over (the window is darkened once, under the topmost layer; the window's
    // LayerStack sets it).
    readonly property real barrierLevel: KitEnvironment.cubic(0.25, 0.1, 0.25, 1.0, sheet.progress)
    property real coverLevel: 0
    anchors.fill: parent

    Keys.onEscapePressed: sheet.leave()
    // What lies below is out of the screen reader's reach while the sheet is open.
    ModalCover { active: !sheet.closing }

    function open(): void { openAnim.start() }
    // The barrier and Escape: closes the sheet unless its body keeps it open.
    function leave(): void {
        const guard = sheet.leaveGuard
        if (!guard || guard() !== true)
            sheet.finish(false, undefined)
    }
    function finish(chosen: bool, value: var): void {
        if (sheet.closing)
            return
        sheet.closing = true
        if (chosen) sheet.pending.resolve(value); else sheet.pending.dismiss()
        closeAnim.start()
    }

    LayerBackdrop {
        objectName: "sheetBlur"
        owner: sheet
        page: sheet.blur ? sheet.blurSource : null
        opacity: sheet.progress
    }
    Rectangle {
        objectName: "barrier"
        anchors.fill: parent
        color: sheet.barrierColor
        opacity: sheet.barrierLevel * (1 - sheet.coverLevel)
        Accessible.role: Accessible.Button
        Accessible.name: KitText.dismiss
        // A closing sheet lets taps through to what it uncovers.
        MouseArea {
            anchors.fill: parent
            enabled: !sheet.closing
            onClicked: sheet.leave()
        }
    }
    Rectangle {
        id: surfaceRect
        objectName: "sheetSurface"
        width: Math.min(sheet.maxWidth, sheet.width)
        height: parent.height
        x: sheet.width - width * sheet.shown
        color: Theme.surface
        clip: true
        enabled: !sheet.closing
        MouseArea { objectName: "sheetBlocker"; anchors.fill: parent }
        onChildrenChanged: {
            for (let i = 0; i < surfaceRect.children.length; ++i) {
                const child = surfaceRect.children[i]
                if (child.objectName !== "sheetBlocker")
                    child.anchors.fill = surfaceRect
            }
        }
    }
    NumberAnimation { id: openAnim; target: sheet; property: "progress"; to: 1; duration: 300 }
    SequentialAnimation {
        id: closeAnim
        NumberAnimation { target: sheet; property: "progress"; to: 0; duration: 200 }
        ScriptAction { script: sheet.destroy() }
    }
}
