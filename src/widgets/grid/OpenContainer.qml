pragma ComponentBehavior: Bound

import QtQuick
import Orvane.Widgets.Grid

// A region of a page that opens into a full page with the container transform: the open page
// grows out of the closed region's rectangle until it fills the navigator, and closing shrinks it
// back. The closed content is moved, not rebuilt, so it keeps its state throughout.
//
// The closed content opens it with openContainer() (a tap does too), the open page closes it
// with closeContainer(value); both reach the container by its id.
Item {
    id: root

    property Component closedBuilder
    property Component openBuilder
    // A tap that no tap handler inside the closed content takes opens the container.
    property bool tappable: true
    property int transitionDuration: 300
    // The area the open page fills (the window by default).
    property Item navigator: root.Window.contentItem
    property color surfaceColor: "#fffbfe"
    property string accessibleName: ""

    // What the open page handed to closeContainer the last time it closed.
    property var returnValue
    readonly property bool isOpen: route.active

    // "forward", "reverse", "completed" or "dismissed"; the previous one tells an interrupted run.
    property string status: "dismissed"
    property string previousStatus: ""
    readonly property bool transitionWasInterrupted: (root.previousStatus === "forward" || root.previousStatus === "reverse")
                                                      && (root.status === "forward" || root.status === "reverse")
    property real progress: 0
    property rect beginRect
    property rect endRect

    function setStatus(next: string): void {
        root.previousStatus = root.status;
        root.status = next;
    }

    function measureBegin(): void {
        if (!root.navigator)
            return;
        const p = place.mapToItem(root.navigator, 0, 0);
        root.beginRect = Qt.rect(p.x, p.y, place.width, place.height);
    }

    function openContainer(): void {
        if (!root.navigator || !root.openBuilder || route.active)
            return;
        root.endRect = Qt.rect(0, 0, root.navigator.width, root.navigator.height);
        root.measureBegin();
        route.active = true;
        closedContent.parent = closedLayer;
        root.setStatus("forward");
        motion.from = root.progress;
        motion.to = 1;
        motion.duration = root.transitionDuration * (1 - root.progress);
        motion.restart();
    }

    function closeContainer(value: var): void {
        if (!route.active)
            return;
        root.returnValue = value;
        root.endRect = Qt.rect(0, 0, root.navigator.width, root.navigator.height);
        root.measureBegin();
        closedContent.parent = closedLayer;
        closedContent.opacity = 1;
        root.setStatus("reverse");
        motion.from = root.progress;
        motion.to = 0;
        motion.duration = root.transitionDuration * root.progress;
        motion.restart();
    }

    implicitWidth: closedContent.implicitWidth
    implicitHeight: closedContent.implicitHeight

    NumberAnimation {
        id: motion
        target: root
        property: "progress"
        onFinished: {
            if (root.status === "forward") {
                root.setStatus("completed");
                // Back in place, laid out but not shown, while the open page covers it.
                closedContent.parent = place;
                closedContent.opacity = 0;
            } else if (root.status === "reverse") {
                root.setStatus("dismissed");
                closedContent.parent = place;
                closedContent.opacity = 1;
                route.active = false;
            }
        }
    }

    // The closed container's place in the page; keeps its size while the content is away.
    Item {
        id: place
        anchors.fill: parent

        MouseArea {
            anchors.fill: parent
            enabled: root.tappable && !route.active
            // Without taps of its own the container is no control: what it draws carries the
            // name and the action.
            Accessible.ignored: !root.tappable
            Accessible.role: Accessible.Button
            Accessible.name: root.accessibleName
            Accessible.onPressAction: root.openContainer()
            onClicked: root.openContainer()
        }
    }

    Item {
        id: closedContent
        parent: place
        width: place.width
        height: place.height
        implicitWidth: closedLoader.implicitWidth
        implicitHeight: closedLoader.implicitHeight
        enabled: root.status === "dismissed"

        ContentHost {
            id: closedLoader
            anchors.fill: parent
            delegate: root.closedBuilder
        }
    }

    // The route: above the navigator's content while the container is open or moving.
    Item {
        id: route

        property bool active: false
        readonly property bool opened: root.status === "completed"
        readonly property real curved: ContainerMotion.boundsProgress(root.progress, root.status === "reverse", root.transitionWasInterrupted)
        readonly property bool flipped: root.status === "reverse" && !root.transitionWasInterrupted

        visible: route.active
        parent: root.navigator
        width: root.navigator ? root.navigator.width : 0
        height: root.navigator ? root.navigator.height : 0
        z: 10000

        // Nothing below reacts while the route is up.
        MouseArea {
            anchors.fill: parent
            enabled: route.active
        }

        Rectangle {
            id: surface
            x: route.opened ? 0 : root.beginRect.x + (root.endRect.x - root.beginRect.x) * route.curved
            y: route.opened ? 0 : root.beginRect.y + (root.endRect.y - root.beginRect.y) * route.curved
            width: route.opened ? route.width : root.beginRect.width + (root.endRect.width - root.beginRect.width) * route.curved
            height: route.opened ? route.height : root.beginRect.height + (root.endRect.height - root.beginRect.height) * route.curved
            color: ContainerMotion.color(root.progress, route.flipped, root.surfaceColor, root.surfaceColor)
            clip: true

            // The closed content, scaled to the surface's width.
            Item {
                id: closedLayer
                visible: !route.opened
                width: root.beginRect.width
                height: root.beginRect.height
                transformOrigin: Item.TopLeft
                scale: root.beginRect.width > 0 ? surface.width / root.beginRect.width : 1
                opacity: ContainerMotion.closedOpacity(root.progress, route.flipped)
            }

            // The open page, at the navigator's size, scaled to the surface's width.
            Item {
                width: route.opened ? surface.width : root.endRect.width
                height: route.opened ? surface.height : root.endRect.height
                transformOrigin: Item.TopLeft
                scale: route.opened || root.endRect.width <= 0 ? 1 : surface.width / root.endRect.width
                opacity: route.opened ? 1 : ContainerMotion.openOpacity(root.progress, route.flipped)

                ContentHost {
                    id: openLoader
                    anchors.fill: parent
                    active: route.active
                    delegate: root.openBuilder
                }
            }
        }
    }
}
