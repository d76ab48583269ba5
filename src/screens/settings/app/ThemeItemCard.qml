import QtQuick
import QtQuick.Layouts
import Orvane.Widgets

// A titled block of the theme page: 16 above, the header, 16, then the body.
ColumnLayout {
    id: root
    required property string label
    required property int iconCode
    default property alias body: holder.data
    spacing: 0
    Item { Layout.preferredHeight: 16 }
    InfoHeader {
        Layout.fillWidth: true
        label: root.label
        iconCode: root.iconCode
        padding: 16
        bottomPadding: 0
    }
    Item { Layout.preferredHeight: 16 }
    Item {
        id: holder
        Layout.fillWidth: true
        implicitHeight: childrenRect.height
    }
}
