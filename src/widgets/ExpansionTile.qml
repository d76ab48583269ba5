import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvane.L10n
import Orvane.Widgets

// A row that opens and closes the content below it: a leading icon, the title and subtitle (plain
// text) and a chevron that turns half a turn as the content opens over 200 ms.
Item {
    id: root
    property int leadingIcon: 0
    property string title
    property string subtitle
    property bool expanded: false
    // The corner radius of the box the tile stands in: the hover overlay follows it (the top
    // corners, and the bottom ones while the content is closed).
    property real radius: 0
    default property alias content: body.data
    signal toggled(bool expanded)

    implicitWidth: 320
    implicitHeight: header.height + clipper.height

    function toggle(): void {
        root.expanded = !root.expanded
        root.toggled(root.expanded)
    }

    AbstractButton {
        id: header
        objectName: "expansionHeader"
        width: root.width
        height: Math.max(56, header.implicitContentHeight + 16)
        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.description: root.expanded ? "" : L10n.expand
        onClicked: root.toggle()
        background: RoundedPicture {
            objectName: "expansionOverlay"
            radius: root.radius
            roundBottom: !root.expanded && clipper.height === 0
            backdrop: Theme.onSurface
            opacity: header.pressed ? 0.12 : (header.hovered || header.visualFocus ? 0.08 : 0)
        }
        contentItem: RowLayout {
            spacing: 16
            Item { Layout.preferredWidth: 0 }
            MaterialIcon {
                visible: root.leadingIcon !== 0
                code: root.leadingIcon
                color: Theme.onSurfaceVariant
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                }
            }
            MaterialIcon {
                objectName: "expansionChevron"
                code: 0xE246
                color: Theme.onSurfaceVariant
                rotation: root.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200 } }
            }
            Item { Layout.preferredWidth: 0 }
        }
    }
    Item {
        id: clipper
        objectName: "expansionBody"
        y: header.height
        width: root.width
        height: root.expanded ? body.childrenRect.height : 0
        visible: clipper.height > 0
        clip: true
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutCubic } }
        Item {
            id: body
            width: clipper.width
            height: body.childrenRect.height
        }
    }
}
