import QtQuick
import Orvane.Widgets

// A titled group of rows: the header only when there is a title; a section without rows
// (`empty`) gives nothing at all.
Column {
    id: root
    property string title
    default property alias rows: group.rows
    property bool empty: false
    visible: !root.empty
    ListHeader {
        objectName: "sectionHeader"
        width: root.width
        title: root.title
        visible: root.title.length > 0
    }
    DividedRows {
        id: group
        width: root.width
    }
}
