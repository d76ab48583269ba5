import QtQuick
import QtQuick.Controls
import Orvane.L10n
import Orvane.Widgets

// A subscription's usage: a progress bar of used (upload + download) over total, then
// "<used> / <total> · <expiry date or long term>". A total of 0 shows nothing; more used than
// the total fills the bar and still shows both amounts.
Item {
    id: root
    property real upload: 0
    property real download: 0
    property real total: 0
    // Seconds since the epoch; 0 means no expiry.
    property real expire: 0
    readonly property bool shown: root.total !== 0
    readonly property real progress: KitText.subscriptionProgress(root.upload, root.download, root.total)
    readonly property string line: KitText.subscriptionLine(root.upload, root.download, root.total, root.expire,
                                                            L10n.infiniteTime)

    visible: root.shown
    implicitWidth: root.shown ? Math.max(120, lineText.implicitWidth) : 0
    implicitHeight: root.shown ? column.implicitHeight : 0

    Column {
        id: column
        width: parent.width
        spacing: 0
        ProgressBar {
            id: bar
            objectName: "usageBar"
            width: parent.width
            height: 6
            from: 0
            to: 1
            value: Math.min(1, root.progress)
            background: Rectangle { radius: 3; color: Theme.toSoft(Theme.primary) }
            contentItem: Item {
                Rectangle {
                    width: bar.visualPosition * bar.width
                    height: bar.height
                    radius: 3
                    color: Theme.primary
                }
            }
        }
        Item { width: 1; height: 8 }
        Text {
            id: lineText
            objectName: "usageLine"
            width: parent.width
            text: root.line
            textFormat: Text.PlainText
            font: Theme.labelMedium
            color: Theme.toLight(Theme.onSurface)
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: root.line
        }
        Item { width: 1; height: 4 }
    }
}
