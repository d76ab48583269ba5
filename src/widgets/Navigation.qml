pragma Singleton
import QtQuick

// Opening pages, short panels and sub-pages in the form the recorded view width asks for.
QtObject {
    id: root
    property Item navigator: null

    function makePending(): PendingResult { return Dialogs.newPending() }

    function push(page: Component, properties: var): PendingResult {
        return root.navigator.pushPage(page, properties)
    }
    // A short panel: a side sheet with title bar at most `width` wide (320 by default) on
    // wider windows; at mobile width the same panel from the bottom.
    function showSheet(body: Component, title: string, width: real): PendingResult {
        const w = width > 0 ? width : 320
        return root.navigator.showSheetPanel(body, title, w)
    }
    // A sub-page: a full page at mobile width; a 300-wide (or `extendPageWidth`) side sheet over
    // 38 % black, blurred unless switched off, on wider windows.
    function showExtendPage(context: Item, body: Component, title: string, extendPageWidth: real,
                            isBlur: bool, isScaffold: bool): PendingResult {
        return root.navigator.showExtendPage(body, title, extendPageWidth, isBlur, isScaffold)
    }

}
