import QtQuick
import QtQuick.Layouts
import Orvane.Widgets

// A card header: icon and label, the label cut with an ellipsis and shown whole in a tooltip.
Item {
    id: root
    required property string label
    required property int iconCode
    property bool iconMirrored: false
    property real padding: 16
    property real bottomPadding: root.padding
    implicitHeight: row.implicitHeight + root.padding + root.bottomPadding
    implicitWidth: row.implicitWidth + 2 * root.padding

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: root.padding }
        spacing: 8
        MaterialIcon { code: root.iconCode; mirrored: root.iconMirrored; color: Theme.onSurfaceVariant }
        TooltipText {
            Layout.fillWidth: true
            text: root.label
            font: Theme.titleSmall
            color: Theme.onSurfaceVariant
        }
    }
}
