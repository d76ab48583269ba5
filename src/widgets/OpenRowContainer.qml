pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets
import Orvane.Widgets.Grid

// The container transform of an open row at mobile width: the sub-page grows out of the row
// until it fills the navigator, and its back button shrinks it into the row again. While
// closed the container draws the row (a live picture of it), so while it is open or moving the
// row's place stays empty.
OpenContainer {
    id: container
    // The row's content, drawn by the container while closed.
    property Item row: null
    property string pageTitle
    property Component pageBody: null

    objectName: "listItemContainer"
    tappable: false
    navigator: Navigation.navigator ? Navigation.navigator : container.Window.contentItem
    surfaceColor: Theme.surface
    closedBuilder: Component {
        ShaderEffectSource {
            sourceItem: container.row
            hideSource: true
            live: true
        }
    }
    openBuilder: Component {
        CommonScaffold {
            objectName: "listItemOpenPage"
            title: container.pageTitle
            canPop: true
            onBack: container.closeContainer(undefined)
            KitLoader {
                anchors.fill: parent
                sourceComponent: container.pageBody
            }
        }
    }
}
