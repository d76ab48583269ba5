import QtQuick
import Orvane.Widgets

// Text whose emoji are drawn in the emoji font and the rest in the given font. `maximumLines`
// 0 means no limit; what does not fit is cut off.
Item {
    id: root
    property string text
    property font font: Theme.bodyMedium
    property color color: Theme.onSurface
    property int maximumLines: 0
    property int wrapMode: Text.Wrap
    readonly property string richText: KitText.emojiRichText(root.text)
    readonly property real lineHeight: metrics.height

    implicitWidth: label.implicitWidth
    implicitHeight: root.maximumLines > 0 ? Math.min(label.implicitHeight, root.maximumLines * root.lineHeight)
                                          : label.implicitHeight
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    FontMetrics { id: metrics; font: root.font }
    Text {
        id: label
        objectName: "emojiLabel"
        width: root.width > 0 ? root.width : implicitWidth
        textFormat: Text.RichText
        text: root.richText
        font: root.font
        color: root.color
        wrapMode: root.wrapMode
    }
}
