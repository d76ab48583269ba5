import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Orvane.Widgets
import Orvane.L10n
import Orvane.Screens.Client

// The node sheet: a modal bottom sheet the user drags between half, most and nearly all of the
// window, with the latency test, the subscription renewal and close in its header, the group
// tabs, and a status line for the header's actions. It is one of the window's layers: it fades in
// and out over 300 ms over a barrier of 32 % black that closes it on a press, holds the keys while
// it is open (Escape closes it), and what lies under it is out of the screen reader's reach.
FocusScope {
    id: root
    objectName: "proxyNodeSheet"
    required property ProxySelectorModel selector
    property bool narrow: false
    property real extent: ProxyScreen.sheetSnap(0.85)
    readonly property bool dark: Theme.dark
    // As a layer of the window (LayerStack): how far it has come in, and how far a layer above has
    // taken the darkening over.
    property real progress: 0
    property bool closing: false
    readonly property bool opened: root.progress === 1 && !root.closing
    readonly property real barrierLevel: root.progress
    property real coverLevel: 0
    readonly property Item surface: sheet

    parent: root.Overlay.overlay
    anchors.fill: parent
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.nodeSelection
    Keys.onEscapePressed: root.close()
    ModalCover { active: !root.closing }

    function open(): void {
        const stack = root.LayerStack.stack
        if (stack)
            stack.add(root)
        openAnim.start()
        root.forceActiveFocus()
    }
    function close(): void { root.finish(false, undefined) }
    // How the window's layers close it; it has no value to give.
    function finish(chosen: bool, value: var): void {
        if (root.closing)
            return
        const keys = root._holdsKeys()
        root.closing = true
        openAnim.stop()
        closeAnim.start()
        // Its tile may have gone first (a route that replaced the home screen).
        if (root.selector)
            root.selector.sheetClosed()
        const stack = root.LayerStack.stack
        if (keys && stack)
            stack.focusTop(null)
    }
    // The keys are in the sheet, or nothing of the window holds them.
    function _holdsKeys(): bool {
        const focused = root.Window.activeFocusItem
        if (focused === null || focused === root.Window.contentItem)
            return true
        for (let it = focused; it; it = it.parent)
            if (it === root)
                return true
        return false
    }
    NumberAnimation { id: openAnim; target: root; property: "progress"; to: 1; duration: 300 }
    SequentialAnimation {
        id: closeAnim
        NumberAnimation { target: root; property: "progress"; to: 0; duration: 300 }
        ScriptAction { script: root.destroy() }
    }

    // Picking a node closes the sheet.
    Connections {
        target: ProxyScreen
        function onNodePicked(): void { root.close() }
    }

    Rectangle {
        objectName: "barrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
        opacity: root.barrierLevel * (1 - root.coverLevel)
        // Nothing under the sheet takes a press, a wheel or a hover while it is open.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    Item {
        id: content
        anchors.fill: parent
        opacity: root.progress
        enabled: !root.closing
        MouseArea {
            // A press above the sheet closes it, as the barrier of a modal sheet does.
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: sheet.top }
            onClicked: root.close()
        }

        // The upward shadow of the sheet's top edge.
        RectangularGlow {
            anchors { fill: sheet; topMargin: -1 }
            glowRadius: 15
            spread: 0.13
            cornerRadius: 24 + 15
            color: Qt.rgba(0, 0, 0, root.dark ? 0.4 : 0.25)
        }

        Rectangle {
            id: sheet
            objectName: "nodeSheetBody"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.height * root.extent
            color: Theme.surface
            radius: 24
            Behavior on height { enabled: !drag.active; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            // Square bottom corners under the rounded top ones.
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 24
                color: Theme.surface
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                // Header: drag handle and the title row; dragging it resizes the sheet.
                Item {
                    id: header
                    Layout.fillWidth: true
                    implicitHeight: handle.height + 22 + titleRow.implicitHeight
                    DragHandler {
                        id: drag
                        target: null
                        yAxis.enabled: true
                        xAxis.enabled: false
                        property real startExtent: root.extent
                        onActiveChanged: {
                            if (drag.active) {
                                drag.startExtent = root.extent
                            } else {
                                const snapped = ProxyScreen.sheetSnap(root.extent)
                                if (snapped <= 0)
                                    root.close()
                                else
                                    root.extent = snapped
                            }
                        }
                        onTranslationChanged: {
                            const h = root.height > 0 ? root.height : 1
                            root.extent = Math.min(0.95, Math.max(0.3, drag.startExtent - drag.translation.y / h))
                        }
                    }
                    Rectangle {
                        id: handle
                        y: 12
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 40
                        height: 5
                        radius: 2.5
                        color: Qt.alpha(Theme.onSurface, 0.2)
                    }
                    RowLayout {
                        id: titleRow
                        anchors { left: parent.left; right: parent.right; top: handle.bottom; topMargin: 10 }
                        anchors.leftMargin: root.narrow ? 16 : 20
                        anchors.rightMargin: root.narrow ? 8 : 12
                        spacing: 0
                        Rectangle {
                            Layout.topMargin: root.narrow ? 4 : 8
                            Layout.bottomMargin: root.narrow ? 8 : 12
                            implicitWidth: (root.narrow ? 20 : 24) + 16
                            implicitHeight: implicitWidth
                            radius: width / 2
                            color: Theme.toSoft(Theme.primary)
                            MaterialIcon { anchors.centerIn: parent; code: 0xE67C; size: root.narrow ? 20 : 24; color: Theme.primary }
                        }
                        Item { implicitWidth: root.narrow ? 10 : 12 }
                        Text {
                            Layout.fillWidth: true
                            text: L10n.nodeSelection
                            font.pixelSize: root.narrow ? 18 : 20
                            font.weight: Font.DemiBold
                            color: Theme.onSurface
                            elide: Text.ElideRight
                        }
                        IconButton {
                            objectName: "renewButton"
                            iconCode: 0xE514
                            iconColor: Theme.primary
                            iconSize: root.narrow ? 20 : 22
                            // The action, or what is under way while the update runs.
                            label: root.selector.renewing ? L10n.updateNodeSubscription : L10n.refreshNodeSubscription
                            background: Rectangle { radius: 50; color: Qt.alpha(Theme.primary, root.dark ? 0.18 : 0.12) }
                            onClicked: root.selector.renewSubscription()
                        }
                        Item { implicitWidth: root.narrow ? 6 : 10 }
                        IconButton {
                            objectName: "latencyButton"
                            iconCode: 0xE5E0
                            iconColor: Theme.primary
                            iconSize: root.narrow ? 20 : 22
                            label: L10n.latencyTest
                            background: Rectangle { radius: 50; color: Qt.alpha(Theme.primary, root.dark ? 0.18 : 0.12) }
                            onClicked: root.selector.latencyTest()
                        }
                        Item { implicitWidth: root.narrow ? 6 : 10 }
                        IconButton {
                            objectName: "closeSheetButton"
                            iconCode: 0xE16A
                            label: KitText.close
                            iconColor: Qt.alpha(Theme.onSurface, 0.7)
                            iconSize: root.narrow ? 20 : 22
                            implicitWidth: root.narrow ? 36 : 42
                            implicitHeight: implicitWidth
                            background: Rectangle { radius: width / 2; color: Qt.alpha(Theme.surfaceVariant, 0.3) }
                            onClicked: root.close()
                        }
                    }
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: "transparent"
                    Rectangle { anchors.centerIn: parent; width: parent.width; height: 0.5; color: Qt.alpha(Theme.onSurface, 0.1) } }

                ProxiesTabFragment {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    initialGroupName: ProxyScreen.lastGroupName
                }

                // The status of the header's actions.
                Rectangle {
                    id: status
                    objectName: "sheetStatus"
                    Layout.fillWidth: true
                    clip: true
                    implicitHeight: root.selector.hasStatus ? statusRow.implicitHeight + 24 : 0
                    Behavior on implicitHeight { NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
                    color: Qt.alpha(root.selector.statusColor, 0.12)
                    Rectangle {
                        anchors { left: parent.left; right: parent.right; top: parent.top }
                        height: 1
                        color: Qt.alpha(root.selector.statusColor, 0.3)
                    }
                    RowLayout {
                        id: statusRow
                        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16; topMargin: 12 }
                        spacing: 12
                        ProgressRing {
                            objectName: "statusSpinner"
                            visible: root.selector.statusType === 3
                            implicitWidth: 20
                            implicitHeight: 20
                            lineWidth: 2
                            color: root.selector.statusColor
                            running: visible
                        }
                        MaterialIcon {
                            visible: root.selector.statusType !== 3
                            code: root.selector.statusGlyph
                            size: 20
                            color: root.selector.statusColor
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.selector.statusMessage
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: root.selector.statusColor
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
