import QtQuick
import Orvane.Widgets

// Clamping physics for a list: it stops at its ends without bouncing, and when its content
// shrinks so that the position lies beyond the end, it is put on the end at once instead of
// animating back. Declare it next to the list: `NextClampingScrollPhysics { target: list }`.
QtObject {
    id: root
    required property Flickable target
    readonly property Transition instant: Transition {}

    // Puts an out-of-range position back on its boundary, as a release with velocity 0 does.
    function settle(): void {
        const t = root.target
        if (t === null || t.moving)
            return
        const max = Math.max(0, t.contentHeight + t.topMargin + t.bottomMargin - t.height)
        const pixels = t.contentY - t.originY + t.topMargin
        const settled = ScrollPhysics.settledPosition(pixels, 0, max)
        // Written through the property: the compiler of this Qt version fails on a write
        // through the local after the early return.
        if (settled !== pixels)
            root.target.contentY = settled + t.originY - t.topMargin
    }

    Component.onCompleted: {
        root.target.boundsBehavior = Flickable.StopAtBounds
        root.target.boundsMovement = Flickable.StopAtBounds
        root.target.rebound = root.instant
        root.target.contentHeightChanged.connect(root.settle)
        root.target.heightChanged.connect(root.settle)
    }
}
