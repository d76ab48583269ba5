import QtQuick
import Orvane.Widgets

// A picture from an http or https address. Any other address, a failed load and an empty
// address show the fallback glyph instead; while loading, the area shows its placeholder colour.
Item {
    id: root
    property string source
    property int fallbackIcon: 0xE238
    property int fillMode: Image.PreserveAspectCrop
    property string accessibleName
    readonly property bool allowed: RichText.allowedPicture(root.source)
    readonly property bool ready: image.status === Image.Ready
    readonly property bool failed: !root.allowed || image.status === Image.Error

    implicitWidth: 48
    implicitHeight: 48
    Accessible.role: Accessible.Graphic
    Accessible.name: root.accessibleName

    Rectangle {
        anchors.fill: parent
        visible: !root.ready
        color: Theme.surfaceContainerHighest
    }
    Image {
        id: image
        objectName: "networkImage"
        anchors.fill: parent
        source: root.allowed ? root.source : ""
        asynchronous: true
        cache: true
        fillMode: root.fillMode
        visible: root.ready
    }
    MaterialIcon {
        objectName: "fallbackGlyph"
        anchors.centerIn: parent
        visible: root.failed
        code: root.fallbackIcon
        size: Math.max(16, Math.min(root.width, root.height) / 2)
        color: Theme.onSurfaceVariant
    }
}
