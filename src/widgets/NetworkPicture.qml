import QtQuick
import Orvane.Widgets

// A picture from an http or https address. Any other address, a failed load and an empty
// address show the fallback glyph instead; while loading, the area shows its placeholder colour.
// With a radius the picture and its placeholder are cut to rounded corners (the top ones, the
// bottom ones or both).
Item {
    id: root
    property string source
    property int fallbackIcon: 0xE238
    // The fallback glyph's size; 0: half the smaller side (at least 16).
    property real fallbackSize: 0
    property int fillMode: Image.PreserveAspectCrop
    property string accessibleName
    property real radius: 0
    property bool roundTop: true
    property bool roundBottom: true
    readonly property bool allowed: RichText.allowedPicture(root.source)
    readonly property bool ready: image.status === RoundedPicture.Ready
    readonly property bool failed: !root.allowed || image.status === RoundedPicture.Error

    implicitWidth: 48
    implicitHeight: 48
    Accessible.role: Accessible.Graphic
    Accessible.name: root.accessibleName

    RoundedPicture {
        objectName: "picturePlaceholder"
        anchors.fill: parent
        visible: !root.ready
        radius: root.radius
        roundTop: root.roundTop
        roundBottom: root.roundBottom
        backdrop: Theme.surfaceContainerHighest
    }
    RoundedPicture {
        id: image
        objectName: "networkImage"
        anchors.fill: parent
        source: root.allowed ? root.source : ""
        radius: root.radius
        roundTop: root.roundTop
        roundBottom: root.roundBottom
        fillMode: root.fillMode
        visible: root.ready
    }
    MaterialIcon {
        objectName: "fallbackGlyph"
        anchors.centerIn: parent
        visible: root.failed
        code: root.fallbackIcon
        size: root.fallbackSize > 0 ? root.fallbackSize : Math.max(16, Math.min(root.width, root.height) / 2)
        color: Theme.onSurfaceVariant
    }
}
