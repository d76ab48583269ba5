import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.Widgets

// The page stack. A push picks its route by the recorded view width: at mobile width the page
// slides in over 500 ms (out 250 ms) along the two-segment curve while the covered page moves a
// third of its width aside; wider, the page fades over 200 ms and the covered page stays put.
// Every push and side sheet gives a PendingResult: the value it is closed with, or dismissed.
StackView {
    id: root
    property string lastRouteKind: ""
    readonly property bool mobileRoute: root.lastRouteKind === "CommonRoute"
    readonly property int enterDuration: root.mobileRoute ? 500 : 200
    readonly property int exitDuration: root.mobileRoute ? 250 : 200
    property var _results: []
    readonly property int sheetCount: sheets.children.length


    function pushPage(page: Component, properties: var): PendingResult {
        root.lastRouteKind = KitEnvironment.mobile ? "CommonRoute" : "CommonDesktopRoute"
        const pending = Dialogs.newPending()
        const item = root.push(page, properties || {})
        root._results.push({ item: item, pending: pending })
        return pending
    }
    function popWith(value: var): void { root._popTop(true, value) }
    function popPage(): void { root._popTop(false, undefined) }
    function _popTop(chosen: bool, value: var): void {
        if (root.depth <= 1)
            return
        const top = root.currentItem
        root.pop()
        for (let i = 0; i < root._results.length; ++i) {
            if (root._results[i].item === top) {
                const p = root._results[i].pending
                root._results.splice(i, 1)
                if (chosen) p.resolve(value); else p.dismiss()
                return
            }
        }
    }

    // A modal side sheet from the right edge: 300 ms in, 200 ms out, over a barrier that closes it.
    function showSideSheet(content: Component, properties: var, maxWidth: real, barrierColor: color, blur: bool): PendingResult {
        const pending = Dialogs.newPending()
        const sheet = sideSheet.createObject(sheets, { pending: pending, maxWidth: maxWidth,
                                                       barrierColor: barrierColor, blur: blur })
        const body = content.createObject(sheet.surface, properties || {})
        sheet.body = body
        sheet.open()
        return pending
    }
    function showSheetPanel(body: Component, title: string, width: real): PendingResult {
        return root.showSideSheet(sheetFrame, { body: body, title: title, closeAction: true }, width, "#8A000000", false)
    }
    function showExtendPage(body: Component, title: string, extendPageWidth: real, isBlur: bool, isScaffold: bool): PendingResult {
        if (KitEnvironment.mobile)
            return root.pushPage(pageFrame, { body: body, title: title, canPop: true })
        return root.showSideSheet(sheetFrame, { body: body, title: title, closeAction: !isScaffold, canPop: isScaffold },
                                  extendPageWidth > 0 ? extendPageWidth : 300, "#61000000", isBlur)
    }
    function topSheet(): Item { return sheets.children.length > 0 ? sheets.children[sheets.children.length - 1] : null }

    readonly property var mobileEnter: [0.056, 0.024, 0.108, 0.3085, 0.198, 0.541, 0.3655, 1.0, 0.5465, 0.989, 1, 1]
    pushEnter: Transition {
        NumberAnimation { property: "x"; from: root.mobileRoute ? root.width : 0; to: 0; duration: root.mobileRoute ? 500 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: root.mobileEnter }
        NumberAnimation { property: "opacity"; from: root.mobileRoute ? 1 : 0; to: 1; duration: 200 }
    }
    pushExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: root.mobileRoute ? -root.width / 3 : 0; duration: root.mobileRoute ? 500 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: [0.35, 0.91, 0.33, 0.97, 1, 1] }
    }
    popEnter: Transition {
        NumberAnimation { property: "x"; from: root.mobileRoute ? -root.width / 3 : 0; to: 0; duration: root.mobileRoute ? 250 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: [0.67, 0.03, 0.65, 0.09, 1, 1] }
    }
    popExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: root.mobileRoute ? root.width : 0; duration: root.mobileRoute ? 250 : 0
                          easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1, 1] }
        NumberAnimation { property: "opacity"; from: 1; to: root.mobileRoute ? 1 : 0; duration: 200 }
    }

    Item {
        id: sheets
        parent: root.Overlay.overlay ? root.Overlay.overlay : root
        anchors.fill: parent
        z: 500
    }

    Component {
        id: sideSheet
        Item {
            id: sheet
            objectName: "sideSheet"
            required property PendingResult pending
            required property real maxWidth
            required property color barrierColor
            required property bool blur
            property Item body: null
            property alias surface: surfaceRect
            property real progress: 0
            property bool closing: false
            readonly property real shown: KitEnvironment.cubic(0.0, 0.0, 0.0, 1.0, sheet.progress)
            anchors.fill: parent

            function open(): void { openAnim.start() }
            function finish(chosen: bool, value: var): void {
                if (sheet.closing)
                    return
                sheet.closing = true
                if (chosen) sheet.pending.resolve(value); else sheet.pending.dismiss()
                closeAnim.start()
            }

            ShaderEffectSource { id: snap; anchors.fill: parent; sourceItem: sheet.blur ? root : null; live: false; visible: false }
            GaussianBlur {
                anchors.fill: parent
                visible: sheet.blur
                source: snap
                deviation: 5
                radius: 12
                samples: 25
                opacity: sheet.progress
            }
            Rectangle {
                objectName: "barrier"
                anchors.fill: parent
                color: sheet.barrierColor
                opacity: KitEnvironment.cubic(0.25, 0.1, 0.25, 1.0, sheet.progress)
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Dismiss")
                MouseArea { anchors.fill: parent; onClicked: sheet.finish(false, undefined) }
            }
            Rectangle {
                id: surfaceRect
                objectName: "sheetSurface"
                width: Math.min(sheet.maxWidth, sheet.width)
                height: parent.height
                x: sheet.width - width * sheet.shown
                color: Theme.surface
                clip: true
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
    }
    property Component pageFrame: Component {
        CommonScaffold {
            id: page
            property Component body: null
            Loader { anchors.fill: parent; sourceComponent: page.body }
            onBack: root.popPage()
        }
    }
    property Component sheetFrame: Component {
        CommonScaffold {
            id: sheetPage
            property Component body: null
            property bool closeAction: true
            automaticallyImplyLeading: !sheetPage.closeAction
            actions: sheetPage.closeAction ? [closeButton] : []
            Loader { anchors.fill: parent; sourceComponent: sheetPage.body }
            onBack: { const s = root.topSheet(); if (s) s.finish(false, undefined) }
            property Component closeButton: Component {
                IconButton {
                    objectName: "sheetClose"
                    iconCode: 0xe16a
                    label: qsTr("Close")
                    onClicked: { const s = root.topSheet(); if (s) s.finish(false, undefined) }
                }
            }
        }
    }
}
