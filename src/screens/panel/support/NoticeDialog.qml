import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Orvane.L10n
import Orvane.Widgets
import Orvane.Screens.Panel

// One notice in a dialog: its title over its body (HTML or Markdown), scrolling when long, at
// most 80 % of the window (and 800 wide); a round close button floats at the bottom right.
Rectangle {
    id: root
    objectName: "noticeDialog"
    property string title
    property string content
    property bool dismissible: true
    signal closed(var value)

    readonly property real windowWidth: root.Window.window ? root.Window.window.width : 800
    readonly property real windowHeight: root.Window.window ? root.Window.window.height : 600
    readonly property bool html: RichText.isHtml(root.content)
    readonly property string htmlStyle: "body, p { font-size: 14px; font-family: '" + Theme.bodyMedium.family + "'; color: "
                                        + Theme.onSurfaceVariant + "; margin: 0px; padding: 0px }"
                                        + " a { color: " + Theme.primary + "; text-decoration: underline }"
                                        + " h1 { font-size: 20px; font-weight: bold; margin-top: 16px; margin-bottom: 8px }"
                                        + " h2 { font-size: 18px; font-weight: bold; margin-top: 16px; margin-bottom: 8px }"
                                        + " h3 { font-size: 16px; font-weight: bold; margin-top: 16px; margin-bottom: 8px }"
                                        + " p { margin-bottom: 8px } li { margin-bottom: 4px }"
                                        + " ul, ol { margin-left: 20px; margin-bottom: 16px }"

    width: Math.min(root.windowWidth * 0.8, 800)
    height: Math.min(root.windowHeight * 0.8, heading.implicitHeight + 20 + 1 + body.implicitHeight + 8 + 24 + 60)
    radius: 12
    color: Theme.surfaceContainerHigh
    Accessible.role: Accessible.Dialog
    Accessible.name: root.title

    // Elevation 4, beneath the dialog.
    RectangularGlow {
        objectName: "noticeDialogShadow"
        z: -1
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        glowRadius: 8
        spread: 0.1
        cornerRadius: root.radius + glowRadius
        color: Theme.toSoft(Theme.shadow)
    }
    // Taps on the dialog stay on the dialog.
    MouseArea { anchors.fill: parent }

    Text {
        id: heading
        objectName: "noticeDialogTitle"
        x: 24
        y: 20
        width: root.width - 48
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.toBold(Theme.titleLarge)
        color: Theme.onSurface
        Accessible.role: Accessible.Heading
        Accessible.name: root.title
    }
    Rectangle {
        id: divider
        y: heading.y + heading.height + 12
        width: root.width
        height: 1
        color: Theme.outlineVariant
    }
    Flickable {
        id: scroller
        objectName: "noticeDialogScroller"
        anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: body.implicitHeight + 8 + 24 + 60
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        RichTextView {
            id: body
            objectName: "noticeDialogBody"
            x: 24
            y: 8
            width: scroller.width - 48
            markup: root.html ? root.content
                                : NoticeMarkup.markdown(root.content, Theme.headlineSmall, Theme.titleLarge, Theme.titleMedium, 14, Theme.onSurfaceVariant)
            // Markdown arrives already drawn with the theme's styles.
            format: "html"
            styleSheet: root.html ? root.htmlStyle : ""
            font.family: Theme.bodyMedium.family
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            linkHandler: function(link) { NoticeMarkup.open(link) }
        }
    }
    AbstractButton {
        id: closeButton
        objectName: "noticeDialogClose"
        anchors { right: parent.right; bottom: parent.bottom; margins: 16 }
        width: 44
        height: 44
        Accessible.role: Accessible.Button
        Accessible.name: KitText.close
        onClicked: root.closed(undefined)
        background: Rectangle {
            radius: 30
            color: Theme.surface
            border.width: 1
            border.color: Theme.outlineVariant
        }
        contentItem: Item {
            MaterialIcon {
                anchors.centerIn: parent
                code: 0xE16A
                size: 20
                color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.7)
            }
        }
    }
}
