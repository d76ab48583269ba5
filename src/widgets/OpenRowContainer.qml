pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets
import Orvane.Widgets.Grid

// The container transform of an open row at mobile width: the sub-page grows out of the row
// until it fills the navigator, and its back button shrinks it into the row again. While it is
// open or moving the container draws the row (a live picture of it), so the row's place stays
// empty; at rest the row draws itself, and the hairline above it stays whole (a picture would
// cover it under the software renderer).
OpenContainer {
    id: container
    // The row's content, drawn by the container while closed.
    property Item row: null
    property string pageTitle
    property Component pageBody: null

    objectName: "listItemContainer"
    tappable: false
    accessibleName: container.pageTitle
    navigator: Navigation.navigator ? Navigation.navigator : container.Window.contentItem
    surfaceColor: Theme.surface
    // The picture stands where the row's content stands (inside the row's padding), at its size.
    closedBuilder: Component {
        Item {
            ShaderEffectSource {
                x: container.row ? container.row.x : 0
                y: container.row ? container.row.y : 0
                width: container.row ? container.row.width : 0
                height: container.row ? container.row.height : 0
                sourceItem: container.row
                visible: container.status !== "dismissed"
                hideSource: visible
                live: visible
            }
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
