pragma Singleton
import QtQuick

// Opening pages, short panels and sub-pages in the form the recorded view width asks for.
QtObject {
    id: root
    // The window's BaseNavigator. Its functions are reached at run time: naming its type here
    // would make the singleton and the navigator depend on each other.
    property Item navigator: null
    readonly property var _nav: root.navigator
    // Where activated links go (a function of the address): the window's link opener attaches
    // itself here; views with a handler of their own use that instead.
    property var linkHandler: null

    function makePending(): PendingResult { return Dialogs.newPending() }

    function push(page: Component, properties: var): PendingResult {
        return root._nav.pushPage(page, properties)
    }
    // A short panel: a side sheet with title bar at most `width` wide (320 by default) on
    // wider windows; at mobile width the same panel from the bottom.
    function showSheet(body: Component, title: string, width: real): PendingResult {
        const w = width > 0 ? width : 320
        return root._nav.showSheetPanel(body, title, w)
    }
    // The same with the bottom sheet's scroll control given (a scroll-controlled sheet may take
    // the full height at mobile width).
    function showSheetWith(body: Component, title: string, width: real, isScrollControlled: bool): PendingResult {
        const w = width > 0 ? width : 320
        return root._nav.showSheetPanelWith(body, title, w, isScrollControlled)
    }
    // A sub-page: a full page at mobile width; a 300-wide (or `extendPageWidth`) side sheet over
    // 38 % black, blurred unless switched off, on wider windows.
    // Opens a page as the only route: dialogs, sheets and other pages are closed first.
    function replaceAll(page: Component, properties: var): Item {
        return root._nav.replaceAll(page, properties)
    }
    // The scaffold a hosted page installs its actions, search and floating button into: the
    // nearest CommonScaffold around the item (an extra page's or side sheet's, or the home one).
    function scaffoldOf(item: Item): var {
        let p = item ? item.parent : null
        while (p) {
            const candidate = root._any(p)
            if (candidate.isCommonScaffold === true)
                return candidate
            p = p.parent
        }
        return null
    }
    function _any(o: var): var { return o }
    function showExtendPage(context: Item, body: Component, title: var, extendPageWidth: real,
                            isBlur: bool, isScaffold: bool): PendingResult {
        return root._nav.showExtendPage(body, title, extendPageWidth, isBlur, isScaffold)
    }

}
