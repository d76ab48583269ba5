pragma ComponentBehavior: Bound
import QtQuick
import Orvane.Widgets

// A settings row with an optional leading icon (a Material Icons code point), turned over in
// right-to-left layouts when `mirrorIcon` is set.
ListItem {
    id: root
    property int iconCode: 0
    property bool mirrorIcon: false
    leading: root.iconCode !== 0 ? icon : null
    Component {
        id: icon
        MaterialIcon {
            code: root.iconCode
            transform: Scale {
                origin.x: 12
                xScale: root.mirrorIcon && Application.layoutDirection === Qt.RightToLeft ? -1 : 1
            }
        }
    }
}
