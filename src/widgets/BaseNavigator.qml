pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvane.Widgets

// The page stack. A push picks its route by the recorded view width: at mobile width the page
// slides in over 500 ms (out 250 ms) along the two-segment curve with a faint shadow along its
// leading edge, while a covered sliding page moves a third of its width aside; wider, the page
// fades over 200 ms and the covered page stays put. A pop moves as the popped route was pushed.
// In right-to-left text the slides are mirrored. Every push and side sheet gives a PendingResult:
// the value it is closed with, or dismissed; it is also the handle that closes that page or
// sheet. A page pushed while a sheet is open stands above the sheet. A page that moves on by
// itself (a `navigate(route, replace)` signal) asks for the named route through
// `routeRequested`, however it was pushed.
StackView {
    id: root
    signal routeRequested(string route, var argument, bool replace)
    // The kind of the route now moving (pushed or popped) and of the page beneath it. A page not
    // pushed here (the first route) slides like a mobile route.
    property string lastRouteKind: ""
    property string coveredRouteKind: ""
    readonly property bool mobileRoute: root.lastRouteKind === "CommonRoute"
    readonly property bool coveredMoves: root.mobileRoute && root.coveredRouteKind !== "CommonDesktopRoute"
    readonly property int enterDuration: root.mobileRoute ? 500 : 200
    readonly property int exitDuration: root.mobileRoute ? 250 : 200
    property bool rightToLeft: Application.layoutDirection === Qt.RightToLeft
    readonly property real leading: root.rightToLeft ? -1 : 1
    property var _results: []
    readonly property int sheetCount: sheets.children.length
    // The window's layers: the navigator is the page stack under them, and each sheet and page
    // above sheets joins them.
    function _stack(): LayerStack { return root.LayerStack.stack }
    Component.onCompleted: root._joinStack()
    onWindowChanged: root._joinStack()
    function _joinStack(): void {
        const stack = root._stack()
        if (stack)
            stack.base = root
    }
    function _addLayer(layer: Item): void {
        const stack = root._stack()
        if (stack)
            stack.add(layer)
    }
    // The keys to the layer on top of the window, or to the current page.
    function focusTop(preferred: Item): void {
        const stack = root._stack()
        if (stack)
            stack.focusTop(preferred)
    }

    function _kindOf(item: var): string {
        for (let i = 0; i < root._results.length; ++i)
            if (root._results[i].item === item)
                return root._results[i].kind
        return ""
    }


    // The page is made here rather than by the stack, so pages of files with bound components
    // work too; popped pages are destroyed once the stack has finished moving.
    function pushPage(page: Component, properties: var): PendingResult {
        const kind = KitEnvironment.mobile ? "CommonRoute" : "CommonDesktopRoute"
        const pending = Dialogs.newPending()
        if (root._openLayers().length > 0)
            return root._pushAbove(page, properties, pending)
        const item = page.createObject(root, properties || {}) as Item
        if (item === null) {
            pending.dismiss()
            return pending
        }
        root.coveredRouteKind = root._kindOf(root.currentItem)
        root.lastRouteKind = kind
        root.movingPage = item
        root.follow(item)
        root.push(item)
        root._takeFocus(item)
        root._results.push({ item: item, pending: pending, kind: kind })
        pending.closeRequested.connect(function(chosen, value) {
            // Only the page on top can leave the stack; a covered page stays until it is on top.
            if (root.currentItem === item && !root._topPageLayer())
                root._popTop(chosen, value)
        })
        return pending
    }
    // Before a pop: the transition is the popped route's own, over the page it uncovers.
    function _preparePop(top: var, revealed: var): void {
        root.lastRouteKind = root._kindOf(top)
        root.coveredRouteKind = root._kindOf(revealed)
        root.movingPage = top
    }
    // Above an open sheet: the page gets a layer of its own in the sheets' stage.
    function _pushAbove(page: Component, properties: var, pending: PendingResult): PendingResult {
        const layer = root._dyn(pageLayer.createObject(sheets, { pending: pending, slide: KitEnvironment.mobile }))
        const item = page.createObject(layer.surface, properties || {}) as Item
        if (item === null) {
            layer.destroy()
            pending.dismiss()
            return pending
        }
        layer.page = item
        root.follow(item)
        pending.closeRequested.connect(function(chosen, value) { root._finishLayer(layer, chosen, value) })
        root._addLayer(layer)
        layer.open()
        root._takeFocus(item)
        return pending
    }
    // A pushed page takes the keys, so its scaffold's Escape goes back; when it leaves, the page
    // it uncovers takes them, unless the focus had gone elsewhere (a dialog over it).
    function _focusInside(page: Item): bool {
        return root._inside(root.Window.activeFocusItem, page)
    }
    // Also when nothing holds the keys (the window's own item has them once a focused control
    // went away).
    function _holdsFocus(page: Item): bool {
        const focused = root.Window.activeFocusItem
        return focused === null || focused === root.Window.contentItem || root._focusInside(page)
    }
    // A field of the page that took the focus as it was made keeps it.
    function _takeFocus(page: Item): void {
        if (!root._focusInside(page))
            page.forceActiveFocus()
    }
    function _inside(item: Item, layer: Item): bool {
        for (let it = item; it; it = it.parent)
            if (it === layer)
                return true
        return false
    }
    // A sheet that closes with the keys hands them to what it uncovers.
    function _handBack(layer: Item): void {
        if (root._holdsFocus(layer))
            root.focusTop(null)
    }
    // The page's own requests for a named route go out through routeRequested.
    function follow(page: var): void {
        const p = root._dyn(page)
        if (p && p.navigate && typeof p.navigate.connect === "function")
            p.navigate.connect(function(route, replace) { root.routeRequested(route, undefined, replace) })
    }
    function popWith(value: var): void {
        const layer = root._topPageLayer()
        if (layer)
            root._finishLayer(layer, true, value)
        else
            root._popTop(true, value)
    }
    function popPage(): void {
        const layer = root._topPageLayer()
        if (layer)
            root._finishLayer(layer, false, undefined)
        else
            root._popTop(false, undefined)
    }
    function _finishLayer(layer: var, chosen: bool, value: var): void {
        const focused = root._holdsFocus(layer.page)
        layer.finish(chosen, value)
        if (focused)
            root.focusTop(null)
    }
    // Open sheets and pages above them, bottom first.
    function _openLayers(): var {
        const out = []
        for (let i = 0; i < sheets.children.length; ++i) {
            const layer = root._dyn(sheets.children[i])
            if (layer && layer.finish && !layer.closing)
                out.push(layer)
        }
        return out
    }
    function _topPageLayer(): var {
        const open = root._openLayers()
        for (let i = open.length - 1; i >= 0; --i)
            if (open[i].objectName === "pageLayer")
                return open[i]
        return null
    }
    function _popTop(chosen: bool, value: var): void {
        if (root.depth <= 1)
            return
        const top = root.currentItem
        // Finished before the pop, which sweeps pages off the stack as dismissed.
        for (let i = 0; i < root._results.length; ++i) {
            if (root._results[i].item === top) {
                const p = root._results[i].pending
                root._results[i].finished = true
                if (chosen) p.resolve(value); else p.dismiss()
                break
            }
        }
        const focused = root._holdsFocus(top)
        root._preparePop(top, root.get(root.depth - 2, StackView.DontLoad))
        root.pop()
        root._sweep()
        if (focused)
            root.focusTop(null)
    }
    // Whether anything stands above the first route: a pushed page or a sheet not yet closing.
    function canPopRoute(): bool {
        return root.depth > 1 || root._openLayers().length > 0
    }
    // Back to the first route: every open sheet and page above one is dismissed and every
    // pushed page popped.
    function popToFirst(): void {
        const open = root._openLayers()
        for (let i = open.length - 1; i >= 0; --i)
            open[i].finish(false, undefined)
        if (root.depth > 1) {
            root._preparePop(root.currentItem, root.get(0, StackView.DontLoad))
            root.pop(null)
            root._sweep()
        }
    }
    // A route that replaces every other: open dialogs, sheets and pages are closed (dismissed)
    // and the page becomes the only one. The window's snack bar is not a route and stays.
    function replaceAll(page: Component, properties: var): Item {
        const stack = root._stack()
        if (stack)
            stack.closeAll()
        root.popToFirst()
        root.clear()
        root._sweep()
        root.push(page, properties || {})
        root.follow(root.currentItem)
        return root.currentItem
    }
    // Pages no longer on the stack (popped by any means) finish dismissed when nothing chose a
    // value, and are destroyed once no transition shows them.
    function _sweep(): void {
        const kept = []
        for (let i = 0; i < root._results.length; ++i) {
            const r = root._results[i]
            const onStack = root.find(function(it) { return it === r.item }) !== null
            if (onStack) {
                kept.push(r)
                continue
            }
            // A page kept while the stack moves is swept again: its result is finished once, as
            // it is deleted soon after.
            if (!r.finished) {
                r.finished = true
                r.pending.dismiss()
            }
            if (root.busy)
                kept.push(r)
            else
                r.item.destroy()
        }
        root._results = kept
    }
    onBusyChanged: if (!root.busy) root._sweep()
    onDepthChanged: root._sweep()

    // A modal side sheet from the right edge: 300 ms in, 200 ms out, over a barrier that closes it.
    // A sheet opened from a side sheet is at least as wide as it, so no strip of the one below
    // shows beside it.
    function showSideSheet(content: Component, properties: var, maxWidth: real, barrierColor: color, blur: bool): PendingResult {
        const pending = Dialogs.newPending()
        const below = root._dyn(root.topSheet())
        const width = below && below.objectName === "sideSheet" && !below.closing ? Math.max(maxWidth, below.maxWidth) : maxWidth
        const sheet = root._dyn(sideSheet.createObject(sheets, { pending: pending, maxWidth: width,
                                                       barrierColor: barrierColor, blur: blur }))
        const props = Object.assign({}, properties || {})
        if (content === root.sheetFrame)
            props.ownerLayer = sheet
        const body = content.createObject(sheet.surface, props)
        sheet.body = body
        pending.closeRequested.connect(function(chosen, value) { sheet.finish(chosen, value) })
        root._openSheet(sheet)
        return pending
    }
    // An opened sheet takes the keys, so Escape closes it; it hands them back as it closes.
    function _openSheet(sheet: var): void {
        root._addLayer(sheet)
        sheet.closingChanged.connect(function() { root._handBack(sheet) })
        sheet.open()
        root._takeFocus(sheet)
    }
    function showSheetPanel(body: Component, title: string, width: real): PendingResult {
        return root.showSheetPanelWith(body, title, width, true)
    }
    // At mobile width the panel comes from the bottom with a drag handle and no title; a
    // scroll-controlled sheet may take the full height, another at most 9/16 of it.
    function showSheetPanelWith(body: Component, title: string, width: real, isScrollControlled: bool): PendingResult {
        if (KitEnvironment.mobile)
            return root.showBottomSheet(body, isScrollControlled)
        return root.showSideSheet(sheetFrame, { pageBody: body, title: title, closeAction: true }, width, "#8A000000", false)
    }
    function showBottomSheet(body: Component, isScrollControlled: bool): PendingResult {
        const pending = Dialogs.newPending()
        const sheet = root._dyn(bottomSheet.createObject(sheets, { pending: pending, scrollControlled: isScrollControlled }))
        sheet.body = body.createObject(sheet.holder, {})
        pending.closeRequested.connect(function(chosen, value) { sheet.finish(chosen, value) })
        root._openSheet(sheet)
        return pending
    }
    // `title` is a text, or a function giving it: the title then follows what the function reads
    // (the catalog's language) while the page is open.
    function showExtendPage(body: Component, title: var, extendPageWidth: real, isBlur: bool, isScaffold: bool): PendingResult {
        const shown = typeof title === "function" ? Qt.binding(title) : title
        if (KitEnvironment.mobile)
            return root.pushPage(pageFrame, { pageBody: body, title: shown, canPop: true })
        return root.showSideSheet(sheetFrame, { pageBody: body, title: shown, closeAction: !isScaffold, canPop: isScaffold },
                                  extendPageWidth > 0 ? extendPageWidth : 300, "#61000000", isBlur)
    }
    // The sheet on top, side or bottom (pages above sheets are not sheets).
    function topSheet(): Item {
        for (let i = sheets.children.length - 1; i >= 0; --i)
            if (sheets.children[i].objectName !== "pageLayer")
                return sheets.children[i]
        return null
    }
    // A hosted body with a `keepOpen()` function decides whether a back, close or barrier tap
    // closes its frame: true keeps it open (the body closes it itself later, if at all).
    function bodyKeepsOpen(body: var): bool {
        const b = root._dyn(body)
        return b !== null && b !== undefined && typeof b.keepOpen === "function" && b.keepOpen() === true
    }
    // Layers are reached by their functions at run time; this Qt version's compiled casts to
    // QML-defined types do not hold.
    function _dyn(o: var): var { return o }
    // Dismisses the sheet on top, side or bottom.
    function closeTopSheet(): void {
        const s = root.topSheet()
        const layer = root._dyn(s)
        if (layer)
            layer.finish(false, undefined)
    }

    // A reverse run of a curve c, written as a forward run from its end to its start, follows the
    // curve turned about its centre: (1 - x2, 1 - y2, 1 - x1, 1 - y1). The covered page's
    // reverse curve (0.67, 0.03, 0.65, 0.09) thus gives the forward one again on a pop.
    readonly property var mobileEnter: [0.056, 0.024, 0.108, 0.3085, 0.198, 0.541, 0.3655, 1.0, 0.5465, 0.989, 1, 1]
    readonly property var coveredCurve: [0.35, 0.91, 0.33, 0.97, 1, 1]
    readonly property var shadowOffCurve: [0.67, 0.03, 0.65, 0.09, 1, 1]
    pushEnter: Transition {
        NumberAnimation { property: "x"; from: root.mobileRoute ? root.leading * root.width : 0; to: 0
                          duration: root.mobileRoute ? 500 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: root.mobileEnter }
        NumberAnimation { property: "opacity"; from: root.mobileRoute ? 1 : 0; to: 1; duration: 200 }
        NumberAnimation { target: root; property: "shadowProgress"; from: 0; to: 1; duration: root.mobileRoute ? 500 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: root.coveredCurve }
    }
    pushExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: root.coveredMoves ? -root.leading * root.width / 3 : 0
                          duration: root.coveredMoves ? 500 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: root.coveredCurve }
    }
    popEnter: Transition {
        NumberAnimation { property: "x"; from: root.coveredMoves ? -root.leading * root.width / 3 : 0; to: 0
                          duration: root.coveredMoves ? 250 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: root.coveredCurve }
    }
    popExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: root.mobileRoute ? root.leading * root.width : 0
                          duration: root.mobileRoute ? 250 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1, 1] }
        NumberAnimation { property: "opacity"; from: 1; to: root.mobileRoute ? 1 : 0; duration: 200 }
        NumberAnimation { target: root; property: "shadowProgress"; from: 1; to: 0; duration: root.mobileRoute ? 250 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: root.shadowOffCurve }
    }

    // The edge shadow of a sliding page: 3 % of the page's width outside its leading edge, from
    // the inverse surface at 6 % at the edge to nothing. It does not fade: it is on from the
    // middle of its curve. It lies beside the moving page, over the covered one only.
    property Item movingPage: null
    property real shadowProgress: 0
    Rectangle {
        id: edgeShadow
        objectName: "edgeShadow"
        z: 1
        visible: root.mobileRoute && root.busy && root.shadowProgress >= 0.5 && root.movingPage !== null
        width: 0.03 * root.width
        height: root.movingPage ? root.movingPage.height : 0
        x: root.movingPage ? (root.rightToLeft ? root.movingPage.x + root.movingPage.width : root.movingPage.x - width) : 0
        y: root.movingPage ? root.movingPage.y : 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: root.rightToLeft ? edgeShadow.edgeColor : "transparent" }
            GradientStop { position: 1.0; color: root.rightToLeft ? "transparent" : edgeShadow.edgeColor }
        }
        readonly property color edgeColor: Qt.rgba(Theme.inverseSurface.r, Theme.inverseSurface.g, Theme.inverseSurface.b, 0.06)
    }

    Item {
        id: sheets
        parent: root.Overlay.overlay ? root.Overlay.overlay : root
        anchors.fill: parent
        z: 500
    }

    Component {
        id: sideSheet
        SideSheetLayer {
            blurSource: root
        }
    }
    Component {
        id: bottomSheet
        BottomSheetLayer {}
    }
    Component {
        id: pageLayer
        PageLayer {}
    }
    property Component pageFrame: Component {
        CommonScaffold {
            id: page
            // Not `body`: that is the scaffold's own content.
            property Component pageBody: null
            KitLoader { id: pageBodyLoader; anchors.fill: parent; sourceComponent: page.pageBody }
            onBack: if (!root.bodyKeepsOpen(pageBodyLoader.item)) root.popPage()
        }
    }
    property Component sheetFrame: Component {
        CommonScaffold {
            id: sheetPage
            property Component pageBody: null
            property bool closeAction: true
            // The sheet this frame is in: its buttons close that sheet, not whatever is on top.
            property var ownerLayer: null
            function closeOwn(): void {
                if (sheetPage.ownerLayer)
                    sheetPage.ownerLayer.finish(false, undefined)
            }
            automaticallyImplyLeading: !sheetPage.closeAction
            // Host actions stay when the hosted page installs its own.
            hostActions: sheetPage.closeAction ? [closeButton] : []
            KitLoader { id: sheetBodyLoader; anchors.fill: parent; sourceComponent: sheetPage.pageBody }
            function guardedClose(): void {
                if (!root.bodyKeepsOpen(sheetBodyLoader.item))
                    sheetPage.closeOwn()
            }
            // The barrier asks the body too.
            Component.onCompleted: if (sheetPage.ownerLayer) sheetPage.ownerLayer.leaveGuard = function() {
                return root.bodyKeepsOpen(sheetBodyLoader.item)
            }
            onBack: sheetPage.guardedClose()
            property Component closeButton: Component {
                IconButton {
                    objectName: "sheetClose"
                    iconCode: 0xe16a
                    label: KitText.close
                    onClicked: sheetPage.guardedClose()
                }
            }
        }
    }
}
