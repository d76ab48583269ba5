pragma Singleton
import QtQuick

// Opening pages, short panels and sub-pages in the form the recorded view width asks for.
QtObject {
    id: root
    // The window's BaseNavigator. Its functions are reached at run time: naming its type here
    // would make the singleton and the navigator depend on each other.
    property Item navigator: null
    readonly property var _nav: root.navigator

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
    function showExtendPage(context: Item, body: Component, title: string, extendPageWidth: real,
                            isBlur: bool, isScaffold: bool): PendingResult {
        return root._nav.showExtendPage(body, title, extendPageWidth, isBlur, isScaffold)
    }

}
