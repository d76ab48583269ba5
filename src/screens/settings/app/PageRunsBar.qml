import QtQuick
import Orvane.Widgets

// Shows the runs of a page's model in the progress bar of the scaffold that hosts the page.
Item {
    id: root
    required property Item page
    required property int count
    property var scaffold: null
    visible: false

    function _apply(): void {
        if (root.scaffold)
            root.scaffold.externalLoadingCount = root.count
    }
    onCountChanged: root._apply()
    Component.onCompleted: {
        root.scaffold = Navigation.scaffoldOf(root.page)
        root._apply()
    }
    Component.onDestruction: {
        if (root.scaffold)
            root.scaffold.externalLoadingCount = 0
    }
}
