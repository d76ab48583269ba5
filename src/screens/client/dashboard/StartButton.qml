pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Client

// The connect/disconnect pill: a power glyph and "Open Connect" while stopped; wider and green
// with the run time while running. Hidden until the client is initialised, a profile exists and
// the subscription is valid.
Item {
    id: root
    objectName: "startButton"

    // The width of the screen the button sits on.
    property real screenWidth: KitEnvironment.viewWidth
    readonly property bool small: root.screenWidth < 400
    readonly property alias model: start

    StartButtonModel {
        id: start
        onToggled: root._pulse()
    }

    // 0 = stopped look, 1 = running look; 300 ms between them.
    property real progress: start.isStart ? 1 : 0
    Behavior on progress { NumberAnimation { duration: 300 } }

    readonly property color baseColor: start.isStart ? (Theme.dark ? Theme.fixed.green600 : Theme.fixed.green500) : Theme.primary
    readonly property color darkColor: start.isStart ? (Theme.dark ? Theme.fixed.green700 : Theme.fixed.green600)
                                                     : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
    readonly property color shadowColor: Qt.rgba(root.darkColor.r, root.darkColor.g, root.darkColor.b, Theme.dark ? 0.4 : 0.5)
    readonly property color glowColor: Qt.rgba(root.baseColor.r, root.baseColor.g, root.baseColor.b, 0.3)
    readonly property real fontSize: root.small ? 15 : 16

    visible: start.visible
    // Every input is named here, so the width follows the measured texts as well.
    implicitWidth: start.visible ? start.pillWidth(start.isStart, root.progress, start.runTimeTextWidth,
                                                   start.connectTextWidth, root.screenWidth) : 0
    implicitHeight: start.visible ? (root.small ? 52 : 60) : 0
    width: implicitWidth
    height: implicitHeight

    Component { id: snackBar; SnackBar {} }

    function handleSwitchStart(): void {
        const wasStart = start.isStart
        const text = start.press()
        snackLater.text = text
        snackLater.colour = wasStart ? Theme.fixed.orange500 : Theme.primary
        snackLater.restart()
    }
    // The snack bar follows the frame of the press.
    Timer {
        id: snackLater
        property string text
        property color colour
        interval: 0
        onTriggered: {
            const host = root.Window.window ? root.Window.window.contentItem : null
            if (host)
                snackBar.createObject(host, { text: snackLater.text, color: snackLater.colour, duration: 1000 })
        }
    }
    function _pulse(): void {
        if (start.isStart) {
            ringFast.restart()
            ringSlow.restart()
        }
    }
    readonly property bool pulsing: ringFast.running || ringSlow.running

    // A button made while the proxy runs plays its rings once, like one that has just started.
    Component.onCompleted: {
        measureLater.start()
        root._pulse()
    }
    // A new language: the label is measured again.
    Connections {
        target: start
        function onWidthsChanged() {
            if (!start.textWidthsMeasured)
                measureLater.restart()
        }
    }
    Timer {
        id: measureLater
        interval: 0
        onTriggered: root._measure()
    }
    function _measure(): void {
        const runTimeFont = Qt.font({ family: Theme.titleMedium.family, pixelSize: Theme.titleMedium.pixelSize,
                                      weight: Font.DemiBold, letterSpacing: 0.5 })
        const labelFont = Qt.font({ family: Theme.titleMedium.family, pixelSize: Theme.titleMedium.pixelSize,
                                    weight: Font.Bold, letterSpacing: 0.5 })
        start.measureTexts(Measure.computeTextSize("00:00:00", runTimeFont, 1, -1).width,
                           Measure.computeTextSize(L10n.openConnect, labelFont, 1, -1).width)
    }

    RectangularGlow {
        anchors.fill: pill
        glowRadius: 10
        spread: 0.2
        cornerRadius: pill.radius + glowRadius
        color: root.glowColor
    }
    RectangularGlow {
        anchors.fill: pill
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        glowRadius: 8
        spread: start.isStart ? 0.2 : 0.1
        cornerRadius: pill.radius + glowRadius
        color: root.shadowColor
    }
    GradientSurface {
        objectName: "startButtonFill"
        anchors.fill: pill
        radius: pill.radius
        startColor: root.baseColor
        endColor: root.darkColor
        startStop: 0.2
    }

    AbstractButton {
        id: pill
        objectName: "startButtonPill"
        anchors.fill: parent
        readonly property real radius: root.small ? 26 : 30
        Accessible.role: Accessible.Button
        Accessible.name: start.isStart ? start.runTimeText : L10n.openConnect
        onClicked: root.handleSwitchStart()
        background: Rectangle {
            radius: pill.radius
            color: pill.pressed ? Qt.rgba(1, 1, 1, 0.10) : (pill.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent")
            border.width: 1.5
            border.color: Qt.rgba(1, 1, 1, 0.25)
        }
        contentItem: Item {}
    }
    // Drawn over the button; it takes no input of its own.
    Item {
        anchors.fill: pill
        Row {
            anchors.centerIn: parent
            spacing: 0
            Item {
                id: iconBox
                readonly property real size: root.small ? 48 : 56
                width: iconBox.size
                height: iconBox.size
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, 0.15)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.2)
                }
                Repeater {
                    model: [ringFast, ringSlow]
                    delegate: Rectangle {
                        required property var modelData
                        anchors.fill: parent
                        radius: width / 2
                        color: Qt.rgba(1, 1, 1, 0.3)
                        visible: start.isStart && modelData.running
                        scale: 0.8 + 0.3 * modelData.t
                        opacity: 0.4 * (1 - modelData.t)
                    }
                }
                MaterialIcon {
                    id: glyph
                    anchors.centerIn: parent
                    code: start.isStart ? 0xE6ED : 0xE6C8
                    size: root.small ? 24 : 28
                    color: "white"
                    onCodeChanged: glyphSwap.restart()
                    NumberAnimation { id: glyphSwap; target: glyph; property: "scale"; from: 0; to: 1; duration: 300 }
                }
            }
            // The text's own paddings (8 and 16) are inside this box.
            Item {
                width: Math.max(0, pill.width - iconBox.width)
                height: iconBox.height
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    anchors { left: parent.left; leftMargin: 8; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    opacity: start.isStart ? root.progress : 1 - root.progress
                    Text {
                        id: label
                        objectName: "startButtonText"
                        width: Math.max(0, Math.min(implicitWidth, parent.width - (runIcon.visible ? runIcon.width + 4 : 0)))
                        text: start.isStart ? start.runTimeText : L10n.openConnect
                        color: "white"
                        // The family it was measured in.
                        font.family: Theme.titleMedium.family
                        font.pixelSize: root.fontSize
                        font.weight: Font.Bold
                        font.letterSpacing: 0.5
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        style: Text.Raised
                        styleColor: Qt.rgba(0, 0, 0, start.isStart ? 0.5 : 0.3)
                    }
                    MaterialIcon {
                        id: runIcon
                        visible: start.isStart && start.hasRunTime
                        anchors.verticalCenter: label.verticalCenter
                        code: 0xE424
                        size: root.small ? 14 : 16
                        color: Qt.rgba(1, 1, 1, 0.9)
                    }
                }
            }
        }
    }

    QtObject {
        id: ringFast
        property real t: 0
        readonly property bool running: fastAnim.running
        property NumberAnimation anim: NumberAnimation { id: fastAnim; target: ringFast; property: "t"; from: 0; to: 1; duration: 1000; easing.type: Easing.InOutQuad }
        function restart(): void { fastAnim.restart() }
    }
    QtObject {
        id: ringSlow
        property real t: 0
        readonly property bool running: slowAnim.running
        property NumberAnimation anim: NumberAnimation { id: slowAnim; target: ringSlow; property: "t"; from: 0; to: 1; duration: 2000; easing.type: Easing.InOutQuad }
        function restart(): void { slowAnim.restart() }
    }
}
