import QtQuick
import Orvane.Widgets

// Where a live page puts its actions, search and keyword handlers: the home scaffold it is
// given when the home shell shows it (there it installs each time it becomes the current
// page), else the scaffold of the extra page or sheet around it (there it installs at once).
QtObject {
    id: host
    required property Item page
    // Set by the home shell.
    property CommonScaffold scaffold: null
    property list<Component> actions
    property var searchHandler: null
    property var keywordsHandler: null
    // The scaffold the hooks went into, once they did.
    property var target: null

    // After the current frame, as a page that becomes current does.
    function install(): void { host._later.restart() }
    function addKeyword(keyword: string): void {
        if (host.target)
            host.target.addKeyword(keyword)
    }
    function _install(): void {
        const s = host.scaffold !== null ? host.scaffold : Navigation.scaffoldOf(host.page)
        if (!s)
            return
        host.target = s
        s.setActions(host.actions)
        s.setFloatingActionButton(null)
        s.setSearchHandler(host.searchHandler)
        s.onKeywordsUpdate = host.keywordsHandler
    }

    readonly property Timer _later: Timer { interval: 0; onTriggered: host._install() }
    // The home shell hands its scaffold in as the page is loaded; a page without one is hosted
    // by an extra page and counts as current for as long as it is shown.
    readonly property Timer _hosted: Timer {
        interval: 0
        running: true
        onTriggered: if (host.scaffold === null) host._install()
    }
}
