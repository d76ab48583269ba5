pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// Shows its target in place; pop() opens `popup` next to it (see CommonPopupRoute), measuring
// the target again each time. The pop-up closes on a tap outside it, through closePopup(), or
// when a CommonPopupMenu item is chosen.
Item {
    id: root
    default property alias target: holder.data
    property Component popup: null
    // The target's top-left corner at the last pop(), in the pop-up layer's coordinates.
    property point targetOffset: Qt.point(0, 0)
    // The open pop-up's layer, and whether it is open (false from the moment it starts closing).
    property Item route: null
    property bool isOpen: false

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }

    function _layer(): Item {
        if (root.Overlay.overlay)
            return root.Overlay.overlay
        return root.Window.contentItem
    }
    // A new identifier per opening: the time in microseconds and eight random letters.
    function _newId(): string {
        let id = String(Date.now() * 1000 + Math.floor(Math.random() * 1000))
        for (let i = 0; i < 8; ++i)
            id += String.fromCharCode(97 + Math.floor(Math.random() * 26))
        return id
    }

    // Layers are reached by their functions at run time; this Qt version's compiled casts to
    // QML-defined types do not hold.
    function _dyn(o: var): var { return o }
    // The route is made from the engine's component (PopupRoutes), not from one of this box: it
    // outlives the box, so a box destroyed while its pop-up is open or closing (a card replaced
    // under its open menu) still has its route close and go, and no barrier is left over the
    // window.
    function pop(): void {
        const layer = root._layer()
        if (!layer || !root.popup)
            return
        root.targetOffset = root.mapToItem(layer, 0, 0)
        const r = root._dyn(PopupRoutes.route.createObject(layer, { popup: root.popup, barrierLabel: root._newId(),
                                                                         targetOffset: root.targetOffset, opener: root }))
        root.route = r
        root.isOpen = true
        r.open()
    }
    function closePopup(): void {
        if (root.route)
            root._dyn(root.route).close()
    }
    Component.onDestruction: root.closePopup()
}
